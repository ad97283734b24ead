// Small controls the Lab's panels share: a row of view buttons and a pair of date fields.
import { useId, useState } from 'react';

export interface ViewButtonsProps<T extends string> {
  label: string;
  buttons: ReadonlyArray<readonly [T, string]>;
  active: T | null;
  onChoose: (view: T) => void;
  stretch?: boolean;
}

export function ViewButtons<T extends string>({
  label,
  buttons,
  active,
  onChoose,
  stretch = false,
}: ViewButtonsProps<T>) {
  return (
    <div role="group" aria-label={label} className={`flex items-center gap-1 ${stretch ? '' : 'flex-wrap'}`}>
      {buttons.map(([view, text]) => (
        <button
          key={view}
          type="button"
          aria-pressed={active === view}
          onClick={() => onChoose(view)}
          className={`${stretch ? 'min-w-0 flex-1 px-1' : 'px-2'} rounded-md py-1 text-xs font-medium ${active === view ? 'bg-accent text-accent-fg' : 'border border-line-strong text-fg hover:bg-hover'}`}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

export interface DateRangeFieldsProps {
  from: string;
  to: string;
  onChange: (range: { from: string; to: string }) => void;
  className: string;
}

export function DateRangeFields({ from, to, onChange, className }: DateRangeFieldsProps) {
  const ids = { from: useId(), to: useId() };
  return (
    <>
      <span className="inline-flex items-center gap-1">
        <label htmlFor={ids.from} className="text-xs text-muted">
          From
        </label>
        <DateField
          id={ids.from}
          className={className}
          value={from}
          onChange={(value) => onChange({ from: value, to })}
        />
      </span>
      <span className="inline-flex items-center gap-1">
        <label htmlFor={ids.to} className="text-xs text-muted">
          To
        </label>
        <DateField id={ids.to} className={className} value={to} onChange={(value) => onChange({ from, to: value })} />
      </span>
    </>
  );
}

// The web view draws an empty date field with today's date, which reads as a filter that is set;
// until it is focused or filled, the field is a text field saying that any date passes.
function DateField({
  id,
  value,
  onChange,
  className,
}: {
  id: string;
  value: string;
  onChange: (value: string) => void;
  className: string;
}) {
  const [editing, setEditing] = useState(false);
  return (
    <input
      id={id}
      type={editing || value !== '' ? 'date' : 'text'}
      placeholder="any date"
      size={10}
      className={className}
      value={value}
      onFocus={() => setEditing(true)}
      onBlur={() => setEditing(false)}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
