import { useState } from 'react';
import { Button } from '../components/Button';
import { useResetWhenChanged } from '../components/dialogFocus';
import { InlineError, TextField } from '../components/FormField';
import { Modal } from '../components/Modal';
import { createAnnotation } from '../lib/knowledgeApi';
import { annotationSavedNotice, fragmentSavedNotice, showSavedNotice } from '../stores/noticeStore';
import { useGuardedCall } from '../lib/useGuardedCall';
import { targetLabel } from './annotationText';

export interface AnnotationDraft {
  targetType: string;
  targetId: number;
  defaultTitle?: string;
  kind?: string;
}

export interface AnnotationModalProps {
  isOpen: boolean;
  onClose: () => void;
  draft: AnnotationDraft | null | undefined;
  onSaved?: () => void;
}

export function AnnotationModal({ isOpen, onClose, draft, onSaved }: AnnotationModalProps) {
  const [title, setTitle] = useState('');
  const [note, setNote] = useState('');
  const [tags, setTags] = useState('');
  const { busy, error, setError, run } = useGuardedCall();

  // By value: a host that rebuilds an equal draft on render must not wipe what was typed.
  const opening = isOpen
    ? JSON.stringify([draft?.targetType, draft?.targetId, draft?.defaultTitle, draft?.kind])
    : null;
  useResetWhenChanged(opening, () => {
    if (!isOpen) return;
    setTitle(draft?.defaultTitle ?? '');
    setNote('');
    setTags('');
    setError(null);
  });

  const close = () => {
    setTitle('');
    setNote('');
    setTags('');
    setError(null);
    onClose();
  };

  const save = async () => {
    if (!draft || busy || !title.trim()) return;
    // A failure keeps what was typed and says why the save failed.
    await run(async () => {
      const kind = draft.kind || 'annotation';
      await createAnnotation({
        targetType: draft.targetType,
        targetId: draft.targetId,
        title: title.trim(),
        note: note.trim() ? note : null,
        tags: tags.trim() ? tags : null,
        kind,
      });
      showSavedNotice((kind === 'fragment' ? fragmentSavedNotice : annotationSavedNotice)(title.trim()));
      onSaved?.();
      close();
    });
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title={`Add Annotation • ${draft ? targetLabel(draft.targetType) : 'Item'}`}
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button onClick={() => void save()} disabled={busy || !title.trim()}>
            {busy ? 'Saving...' : 'Save'}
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
          rows={4}
        />
        <TextField label="Tags (optional)" value={tags} onChange={setTags} placeholder="comma, separated, tags" />
        <InlineError message={error} />
      </div>
    </Modal>
  );
}
