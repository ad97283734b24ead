// A row of tabs of which one is chosen, for switching what a pane shows.
export interface SegmentedTabsProps<T extends string> {
  label: string;
  options: ReadonlyArray<readonly [T, string]>;
  value: T;
  onChange: (value: T) => void;
  small?: boolean;
}

export function SegmentedTabs<T extends string>({
  label,
  options,
  value,
  onChange,
  small = false,
}: SegmentedTabsProps<T>) {
  return (
    <div role="tablist" aria-label={label} className="flex rounded-md border border-line bg-panel p-0.5">
      {options.map(([option, text]) => (
        <button
          key={option}
          type="button"
          role="tab"
          aria-selected={value === option}
          onClick={() => onChange(option)}
          className={`rounded font-medium ${small ? 'px-2.5 py-1 text-xs' : 'px-3 py-1 text-sm'} ${value === option ? 'bg-accent text-accent-fg' : 'text-muted hover:text-fg'}`}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
