export function ReleaseTile({ label, value }: { label?: string; value: string | number }) {
  return (
    <div className="rounded-md border border-line bg-sunken px-3 py-2">
      {label && <p className="text-xs text-subtle">{label}</p>}
      <p className="text-base font-semibold tabular-nums">{value}</p>
    </div>
  );
}
