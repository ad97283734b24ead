// "Add Note" on a message opens the shared annotation dialog.
export { AnnotationModal as MessageNoteDialog } from '../annotations/AnnotationModal';
