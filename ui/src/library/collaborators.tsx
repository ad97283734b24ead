// Dialogs and panels the library pages take from neighbouring views: the annotation dialog, the
// evidence-set dialog, the thread's annotation panel and the Ask AI panel. The last two are
// stand-ins with their host's props, so that the real ones drop in without touching the pages.
import type { ProjectSummary, ThreadSummary } from '../lib/records';
import type { MessageRow, ProjectWorkspaceOverview } from '../lib/workApi';

export { AnnotationModal as AnnotationDialog } from '../annotations/AnnotationModal';
export { AddToCurationModal as EvidenceDialog } from '../curations/AddToCurationModal';

export interface ThreadNotesPanelProps {
  targetType: 'thread';
  targetId: number;
  projectId: number | null;
  onAdd: (targetType: string, targetId: number, defaultTitle: string) => void;
  onNavigateToMessage: (id: number) => void;
}

export function ThreadNotesPanel(_props: ThreadNotesPanelProps) {
  return null;
}

export interface AskAiPanelProps {
  project: ProjectSummary;
  thread: ThreadSummary;
  messages: MessageRow[];
  overview: ProjectWorkspaceOverview | null;
  busy: boolean;
  contextSeed: string | null;
  onAppend: (role: string, content: string) => Promise<unknown>;
}

export function AskAiPanel(_props: AskAiPanelProps) {
  return <p className="p-6 text-center text-sm text-muted">Ask AI is not available in this version.</p>;
}
