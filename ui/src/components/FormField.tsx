import { useId, type ReactNode } from 'react';

export const fieldClass =
  'w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none';

// A label above one control; the control takes the id it is given.
export function FormField({
  label,
  hint,
  children,
}: {
  label: ReactNode;
  hint?: ReactNode;
  children: (id: string) => ReactNode;
}) {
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

export interface TextFieldProps {
  label: ReactNode;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  // A text area of this many lines; a one-line input without it.
  rows?: number;
  autoFocus?: boolean;
}

export function TextField({ label, value, onChange, placeholder, rows, autoFocus = false }: TextFieldProps) {
  return (
    <FormField label={label}>
      {(id) =>
        rows ? (
          <textarea
            id={id}
            rows={rows}
            className={fieldClass}
            placeholder={placeholder}
            value={value}
            onChange={(e) => onChange(e.target.value)}
          />
        ) : (
          <input
            id={id}
            data-autofocus={autoFocus ? 'true' : undefined}
            className={fieldClass}
            placeholder={placeholder}
            value={value}
            onChange={(e) => onChange(e.target.value)}
          />
        )
      }
    </FormField>
  );
}

// A failure shown beside the control or inside the dialog that caused it.
export function InlineError({ message, className = '' }: { message: string | null; className?: string }) {
  if (!message) return null;
  return (
    <p role="alert" className={`text-sm text-danger ${className}`}>
      {message}
    </p>
  );
}
