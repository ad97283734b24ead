import { useId, type ReactNode } from 'react';

export const fieldClass =
  'w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none';

// A label above one control; the control takes the id it is given.
export function FormField({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div>
      <label htmlFor={id} className="mb-1 block text-sm font-medium">
        {label}
      </label>
      {children(id)}
      {hint && <p className="mt-1 text-xs text-muted">{hint}</p>}
    </div>
  );
}
