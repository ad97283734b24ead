// "Create Evidence Set": a name and an optional description. A failure stays in the dialog with
// what was typed.
import { useState } from 'react';
import { Button } from '../components/Button';
import { InlineError, TextField } from '../components/FormField';
import { Modal } from '../components/Modal';
import { errorMessage } from '../lib/errors';

export interface CreateEvidenceSetModalProps {
  isOpen: boolean;
  busy: boolean;
  onClose: () => void;
  // Rejects when nothing was created.
  onCreate: (name: string, description: string) => Promise<void>;
}

export function CreateEvidenceSetModal({ isOpen, busy, onClose, onCreate }: CreateEvidenceSetModalProps) {
  const [name, setName] = useState('');
  const [description, setDescription] = useState('');
  const [error, setError] = useState<string | null>(null);

  const reset = () => {
    setName('');
    setDescription('');
    setError(null);
  };
  const close = () => {
    reset();
    onClose();
  };

  const create = async () => {
    if (busy || !name.trim()) return;
    setError(null);
    try {
      await onCreate(name.trim(), description.trim());
      reset();
    } catch (e) {
      setError(errorMessage(e));
    }
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title="Create Evidence Set"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button onClick={() => void create()} disabled={busy || !name.trim()}>
            {busy ? 'Creating...' : 'Create'}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <TextField label="Name" value={name} onChange={setName} placeholder="My Evidence Set" autoFocus />
        <TextField
          label="Description (optional)"
          value={description}
          onChange={setDescription}
          placeholder="Optional description..."
          rows={3}
        />
        <InlineError message={error} />
      </div>
    </Modal>
  );
}
