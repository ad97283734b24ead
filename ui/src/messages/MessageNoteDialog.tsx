// The note dialog a bubble opens for "Add Note": the shared annotation dialog once it is in place.
import type { AnnotationDraft } from './messageDisplay';

export interface MessageNoteDialogProps {
  isOpen: boolean;
  onClose: () => void;
  draft: AnnotationDraft | null;
  onSaved?: () => void;
}

export function MessageNoteDialog(_props: MessageNoteDialogProps) {
  return null;
}
