// Labelled form controls shared by the memory dialogs and pages.
import type { ReactNode } from 'react';
import { fieldClass, FormField } from '../components/FormField';

export const fieldClasses = fieldClass;

// The shared labelled field, placed in a grid cell of its own.
export function Field({
  label,
  children,
  className = '',
}: {
  label: ReactNode;
  children: (id: string) => ReactNode;
  className?: string;
}) {
  return (
    <div className={className}>
      <FormField label={label}>{children}</FormField>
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
