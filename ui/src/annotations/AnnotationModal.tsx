import { useEffect, useState } from 'react';
import { Button } from '../components/Button';
import { FormField, fieldClass } from '../components/FormField';
import { Modal } from '../components/Modal';
import { createAnnotation } from '../lib/knowledgeApi';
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
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    setTitle(draft?.defaultTitle ?? '');
    setNote('');
    setTags('');
    setError(null);
  }, [isOpen, draft]);

  const close = () => {
    setTitle('');
    setNote('');
    setTags('');
    setError(null);
    onClose();
  };

  const save = async () => {
    if (!draft || busy || !title.trim()) return;
    setBusy(true);
    setError(null);
    try {
      await createAnnotation({
        targetType: draft.targetType,
        targetId: draft.targetId,
        title: title.trim(),
        note: note.trim() ? note : null,
        tags: tags.trim() ? tags : null,
        kind: draft.kind || 'annotation',
      });
      onSaved?.();
      close();
    } catch (e) {
      // The dialog keeps what was typed and says why the save failed.
      setError(String(e));
    } finally {
      setBusy(false);
    }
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
        <FormField label="Title">
          {(id) => (
            <input
              id={id}
              data-autofocus="true"
              className={fieldClass}
              placeholder="Enter a title..."
              value={title}
              onChange={(e) => setTitle(e.target.value)}
            />
          )}
        </FormField>
        <FormField label="Note (optional)">
          {(id) => (
            <textarea
              id={id}
              rows={4}
              className={fieldClass}
              placeholder="Add any additional notes..."
              value={note}
              onChange={(e) => setNote(e.target.value)}
            />
          )}
        </FormField>
        <FormField label="Tags (optional)">
          {(id) => (
            <input id={id} className={fieldClass} placeholder="comma, separated, tags" value={tags} onChange={(e) => setTags(e.target.value)} />
          )}
        </FormField>
        {error && (
          <p role="alert" className="text-sm text-red-600 dark:text-red-400">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
