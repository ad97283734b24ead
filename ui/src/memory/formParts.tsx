// Labelled form controls shared by the memory dialogs and pages.
import { useId, type ReactNode } from 'react';

export const fieldClasses =
  'w-full rounded-md border border-line-strong bg-panel px-2.5 py-1.5 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none disabled:opacity-60';

export function Field({
  label,
  children,
  className = '',
}: {
  label: ReactNode;
  children: (id: string) => ReactNode;
  className?: string;
}) {
  const id = useId();
  return (
    <div className={`space-y-1 ${className}`}>
      <label htmlFor={id} className="block text-xs font-medium text-muted">
        {label}
      </label>
      {children(id)}
    </div>
  );
}

export function SelectField({
  label,
  value,
  options,
  onChange,
  className = '',
}: {
  label: ReactNode;
  value: string;
  options: ReadonlyArray<string | { value: string; label: string }>;
  onChange: (value: string) => void;
  className?: string;
}) {
  return (
    <Field label={label} className={className}>
      {(id) => (
        <select id={id} className={fieldClasses} value={value} onChange={(e) => onChange(e.target.value)}>
          {options.map((option) => {
            const { value: v, label: l } = typeof option === 'string' ? { value: option, label: option } : option;
            return (
              <option key={v} value={v}>
                {l}
              </option>
            );
          })}
        </select>
      )}
    </Field>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" className="text-sm text-red-600 dark:text-red-300">
      {text}
    </p>
  );
}
