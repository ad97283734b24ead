// Copies a Library thread into an editable project, keeping the link to its source.
import { useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { fieldClass, FormField, InlineError, TextField } from '../components/FormField';
import { Modal } from '../components/Modal';
import type { ProjectSummary, ThreadSummary } from '../lib/commands.gen';
import { useGuardedCall } from '../lib/useGuardedCall';
import { threadTitle } from '../lib/labels';

export interface CopyThreadDialogProps {
  thread: ThreadSummary | null;
  projects: ProjectSummary[];
  onClose: () => void;
  onCopy: (thread: ThreadSummary, targetProjectId: number, title: string) => Promise<unknown>;
}

export function CopyThreadDialog({ thread, projects, onClose, onCopy }: CopyThreadDialogProps) {
  const [target, setTarget] = useState<number | null>(null);
  const [title, setTitle] = useState('');
  const { busy, error, setError, run } = useGuardedCall('Failed to copy Library thread into Project.');

  useEffect(() => {
    if (!thread) return;
    setTarget(projects[0]?.id ?? null);
    setTitle(`Copy of ${threadTitle(thread.title)}`);
    setError(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [thread]);

  // A failure keeps the dialog open with the choice made and says why inside it.
  const copy = async () => {
    if (!thread || busy || target === null || title.trim() === '') return;
    const copied = await run(async () => {
      await onCopy(thread, target, title);
    });
    if (copied) onClose();
  };

  return (
    <Modal
      isOpen={thread !== null}
      onClose={onClose}
      title="Copy Thread to Project"
      closeOnEscape={!busy}
      closeOnOverlayClick={!busy}
      showCloseButton={!busy}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button onClick={copy} disabled={busy || target === null || title.trim() === ''}>
            {busy ? 'Copying...' : 'Copy Thread'}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <p className="text-sm text-muted">{`Create an editable copy of ${thread ? threadTitle(thread.title) : ''} while preserving its Library source link.`}</p>
        <FormField label="Destination project">
          {(id) => (
            <select
              id={id}
              value={target ?? ''}
              onChange={(e) => setTarget(Number(e.target.value))}
              className={fieldClass}
            >
              {projects.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          )}
        </FormField>
        <TextField label="Copy title" value={title} onChange={setTitle} />
        <InlineError message={error} />
      </div>
    </Modal>
  );
}
