import { useId, useState } from 'react';
import { Button } from './Button';
import { useResetWhenChanged } from './dialogFocus';
import { InlineError } from './FormField';
import { Modal } from './Modal';

export interface TextInputModalProps {
  isOpen: boolean;
  title: string;
  label: string;
  description?: string;
  initialValue?: string;
  placeholder?: string;
  confirmLabel?: string;
  busy?: boolean;
  onClose: () => void;
  onConfirm: (value: string) => unknown;
}

export function TextInputModal({
  isOpen,
  title,
  label,
  description,
  initialValue = '',
  placeholder,
  confirmLabel = 'Save',
  busy = false,
  onClose,
  onConfirm,
}: TextInputModalProps) {
  const [value, setValue] = useState(initialValue);
  const [error, setError] = useState<string | null>(null);
  const inputId = useId();

  useResetWhenChanged(isOpen ? initialValue : null, () => {
    if (!isOpen) return;
    setValue(initialValue);
    setError(null);
  });

  const confirm = async () => {
    const trimmed = value.trim();
    if (busy || !trimmed) return;
    setError(null);
    try {
      await onConfirm(trimmed);
    } catch (e) {
      // A thrown Error shows with its name ("Error: …"), a back-end refusal as its plain text.
      setError(String(e));
    }
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title={title}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button onClick={confirm} disabled={busy || !value.trim()}>
            {busy ? 'Working...' : confirmLabel}
          </Button>
        </>
      }
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void confirm();
        }}
        className="space-y-3"
      >
        {description && <p className="text-sm text-muted">{description}</p>}
        <div className="space-y-1.5">
          <label htmlFor={inputId} className="block text-sm font-medium">
            {label}
          </label>
          <input
            id={inputId}
            data-autofocus="true"
            value={value}
            placeholder={placeholder}
            onChange={(e) => setValue(e.target.value)}
            className="w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none"
          />
        </div>
        <InlineError message={error} />
      </form>
    </Modal>
  );
}
