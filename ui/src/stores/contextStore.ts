// The Lab's choice of projects and threads for retrieval. Every change recomputes the selection
// and the scope, so the two never disagree.
import { create } from 'zustand';
import {
  normalizeContextSelection,
  toggleId,
  type ContextScope,
  type ContextSelection,
  type ContextThread,
} from './contextSelection';

interface ContextState {
  allThreads: ContextThread[];
  contextSelection: ContextSelection;
  scope: ContextScope;
  setAllThreads: (threads: ContextThread[]) => void;
  toggleProject: (projectId: number) => void;
  toggleThread: (threadId: number) => void;
  setSelectedProjects: (projectIds: number[]) => void;
  setManuallySelectedThreads: (threadIds: number[]) => void;
  resetContext: () => void;
  resetContextState: () => void;
}

const emptySelection = (): ContextSelection => ({
  selectedProjects: [],
  manuallySelectedThreads: [],
  allThreadsInScope: [],
});

export const useContextStore = create<ContextState>()((set, get) => {
  const recompute = (allThreads: ContextThread[], selectedProjects: number[], manuallySelectedThreads: number[]) =>
    set({ allThreads, ...normalizeContextSelection({ selectedProjects, manuallySelectedThreads }, allThreads) });

  return {
    allThreads: [],
    contextSelection: emptySelection(),
    scope: {},
    setAllThreads: (threads) => {
      const { selectedProjects, manuallySelectedThreads } = get().contextSelection;
      recompute(threads, selectedProjects, manuallySelectedThreads);
    },
    toggleProject: (projectId) => {
      const { allThreads, contextSelection } = get();
      recompute(
        allThreads,
        toggleId(contextSelection.selectedProjects, projectId),
        contextSelection.manuallySelectedThreads,
      );
    },
    toggleThread: (threadId) => {
      const { allThreads, contextSelection } = get();
      recompute(
        allThreads,
        contextSelection.selectedProjects,
        toggleId(contextSelection.manuallySelectedThreads, threadId),
      );
    },
    setSelectedProjects: (projectIds) => {
      const { allThreads, contextSelection } = get();
      recompute(allThreads, projectIds, contextSelection.manuallySelectedThreads);
    },
    setManuallySelectedThreads: (threadIds) => {
      const { allThreads, contextSelection } = get();
      recompute(allThreads, contextSelection.selectedProjects, threadIds);
    },
    resetContext: () => set({ contextSelection: emptySelection(), scope: {} }),
    resetContextState: () => set({ allThreads: [], contextSelection: emptySelection(), scope: {} }),
  };
});
