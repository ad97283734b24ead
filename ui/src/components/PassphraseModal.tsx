import { Lock } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import type { CapsuleMeta } from '../lib/commands.gen';
import { Button } from './Button';
import { InlineError } from './FormField';
import { Modal } from './Modal';
import { errorMessage } from '../lib/errors';

// Why the passphrase is asked for: a capsule to create, or a registered one to unlock.
export type CapsulePassphraseRequest =
  { kind: 'create'; name: string; path: string } | { kind: 'open'; capsule: CapsuleMeta } | null;

export function capsulePassphraseTexts(request: CapsulePassphraseRequest) {
  const open = request?.kind === 'open';
  return {
    title: open ? `Open ${request.capsule.name}` : 'Create Capsule',
    description: open
      ? 'Enter the passphrase of this capsule to unlock it.'
      : 'Choose a passphrase; it creates the capsule now and opens it every time after.',
    confirmLabel: open ? 'Open Capsule' : 'Create Capsule',
  };
}

export interface PassphraseModalProps {
  isOpen: boolean;
  title: string;
  description: string;
  confirmLabel: string;
  busy: boolean;
  onClose: () => void;
  onConfirm: (passphrase: string) => unknown;
}

// Asks for a passphrase and hands it on trimmed; the interface never keeps it. A failure stays
// in view inside the dialog, which otherwise covers where the page reports it.
export function PassphraseModal({
  isOpen,
  title,
  description,
  confirmLabel,
  busy,
  onClose,
  onConfirm,
}: PassphraseModalProps) {
  const [passphrase, setPassphrase] = useState('');
  const [error, setError] = useState<string | null>(null);
  const fieldId = useId();

  useEffect(() => {
    setPassphrase('');
    setError(null);
  }, [isOpen]);

  const confirm = async () => {
    const trimmed = passphrase.trim();
    if (busy || !trimmed) return;
    setError(null);
    try {
      await onConfirm(trimmed);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setPassphrase('');
    }
  };

  const close = () => {
    if (!busy) onClose();
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title={title}
      size="md"
      footer={
        <>
          <Button variant="secondary" onClick={close} disabled={busy}>
            Cancel
          </Button>
          <Button onClick={() => void confirm()} disabled={busy || !passphrase.trim()}>
            {busy ? 'Working...' : confirmLabel}
          </Button>
        </>
      }
    >
      <form
        className="space-y-3"
        onSubmit={(event) => {
          event.preventDefault();
          void confirm();
        }}
      >
        <p className="text-sm text-muted">{description}</p>
        <div className="space-y-1.5">
          <label htmlFor={fieldId} className="block text-sm font-medium">
            Passphrase
          </label>
          <input
            id={fieldId}
            type="password"
            data-autofocus="true"
            autoComplete="current-password"
            value={passphrase}
            onChange={(e) => setPassphrase(e.target.value)}
            className="w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg focus:border-accent focus:outline-none disabled:opacity-60"
          />
        </div>
        <InlineError message={error} />
        <p className="flex items-start gap-2 rounded-md bg-sunken px-3 py-2 text-xs text-muted">
          <Lock aria-hidden="true" className="mt-0.5 size-3.5 shrink-0" />
          <span>
            Passphrases are not stored by the UI. Keep this somewhere safe; lost capsule passphrases cannot be
            recovered.
          </span>
        </p>
      </form>
    </Modal>
  );
}
