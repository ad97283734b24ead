// The Lab's retrieval scope and the selection that hits handed over from the Search page make.
import type { RetrievalHit } from '../lib/commands.gen';
import { normalizeContextSelection, type ContextThread } from '../stores/contextSelection';

export interface LabScope {
  project_ids: number[];
  thread_ids: number[];
}

// The selected projects and every thread in scope: the known threads of those projects, in their
// known order, then the hand-picked ones. Two empty lists set no filter.
export function labRetrievalScope(
  selectedProjects: number[],
  manualThreads: number[],
  knownThreads: ContextThread[],
): LabScope {
  const { contextSelection } = normalizeContextSelection(
    { selectedProjects, manuallySelectedThreads: manualThreads },
    knownThreads,
  );
  return { project_ids: contextSelection.selectedProjects, thread_ids: contextSelection.allThreadsInScope };
}

// What a context pack records of that scope: the selected projects stand for their threads, and
// only the hand-picked threads are listed, so a large project does not fill the prompt with ids.
export function labPackScope(selectedProjects: number[], manualThreads: number[]): LabScope {
  const { scope } = normalizeContextSelection({ selectedProjects, manuallySelectedThreads: manualThreads }, []);
  return { project_ids: scope.project_ids ?? [], thread_ids: scope.thread_ids ?? [] };
}

const sortedUnion = (a: number[], b: number[]) => [...new Set([...a, ...b])].sort((x, y) => x - y);

export interface HandoffSelection {
  selectedProjects: number[];
  manualThreads: number[];
  projectId: number | null;
  threadId: number | null;
}

// The hits' projects and threads join the context selection; the page's own choice is kept, and
// where it has none the smallest hit project and the smallest hit thread are chosen.
export function mergeHandoffSelection(current: HandoffSelection, hits: readonly RetrievalHit[]): HandoffSelection {
  const hitProjects = sortedUnion(
    [],
    hits.map((h) => h.project_id),
  );
  const hitThreads = sortedUnion(
    [],
    hits.map((h) => h.thread_id),
  );
  return {
    selectedProjects: sortedUnion(current.selectedProjects, hitProjects),
    manualThreads: sortedUnion(current.manualThreads, hitThreads),
    projectId: current.projectId ?? hitProjects[0] ?? null,
    threadId: current.threadId ?? hitThreads[0] ?? null,
  };
}
