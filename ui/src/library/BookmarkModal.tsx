// "Save Memory Fragment": a titled excerpt of one message, with an optional note and tags.
import { useState } from 'react';
import { Button } from '../components/Button';
import { useResetWhenChanged } from '../components/dialogFocus';
import { InlineError, TextField } from '../components/FormField';
import { Modal } from '../components/Modal';
import type { MessageRow } from '../lib/commands.gen';
import { useGuardedCall } from '../lib/useGuardedCall';
import type { FragmentDraft } from './libraryHandlers';

const TITLE_CHARS = 60;

export function defaultFragmentTitle(content: string): string {
  const chars = Array.from(content);
  return chars.length > TITLE_CHARS ? `${chars.slice(0, TITLE_CHARS).join('')}...` : content;
}

export interface BookmarkModalProps {
  message: MessageRow | null;
  onClose: () => void;
  onSave: (draft: FragmentDraft) => Promise<unknown>;
}

export function BookmarkModal({ message, onClose, onSave }: BookmarkModalProps) {
  const [title, setTitle] = useState('');
  const [note, setNote] = useState('');
  const [tags, setTags] = useState('');
  const { busy: saving, error, setError, run } = useGuardedCall('Failed to save memory fragment.');

  const reset = () => {
    setTitle(message ? defaultFragmentTitle(message.content) : '');
    setNote('');
    setTags('');
    setError(null);
  };
  useResetWhenChanged(message, reset);

  const close = () => {
    reset();
    onClose();
  };

  // A failure keeps the dialog open with what was typed and says why inside it.
  const save = async () => {
    if (!message || saving || title.trim() === '') return;
    const saved = await run(async () => {
      await onSave({ messageId: message.id, title, note, tags });
    });
    if (saved) close();
  };

  return (
    <Modal
      isOpen={message !== null}
      onClose={close}
      title="Save Memory Fragment"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button onClick={save} disabled={saving || title.trim() === ''}>
            {saving ? 'Saving...' : 'Save'}
          </Button>
        </>
      }
    >
      <div className="space-y-3">
        <TextField label="Title" value={title} onChange={setTitle} placeholder="Enter a title..." autoFocus />
        <TextField
          label="Note (optional)"
          value={note}
          onChange={setNote}
          placeholder="Add any additional notes..."
          rows={3}
        />
        <TextField label="Tags (optional)" value={tags} onChange={setTags} placeholder="comma, separated, tags" />
        <InlineError message={error} />
      </div>
    </Modal>
  );
}
