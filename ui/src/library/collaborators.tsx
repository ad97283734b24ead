// Dialogs and panels the library pages take from neighbouring views: the annotation dialog, the
// evidence-set dialog, the thread's annotation panel and the Ask AI panel.
import { AnnotationsPanel } from '../annotations/AnnotationsPanel';

export { AnnotationModal as AnnotationDialog } from '../annotations/AnnotationModal';
export { AddToCurationModal as EvidenceDialog } from '../components/AddToCurationModal';

export interface ThreadNotesPanelProps {
  targetType: 'thread';
  targetId: number;
  projectId: number | null;
  onAdd: (targetType: string, targetId: number, defaultTitle: string) => void;
  onNavigateToMessage: (id: number) => void;
}

export function ThreadNotesPanel(props: ThreadNotesPanelProps) {
  return <AnnotationsPanel {...props} />;
}

export { AskAiPanel } from '../askAi/AskAiPanel';
