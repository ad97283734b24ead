import { beforeEach, describe, expect, it } from 'vitest';
import { normalizeContextSelection } from './contextSelection';
import { useContextStore } from './contextStore';

const threads = [
  { id: 30, project_id: 5 },
  { id: 10, project_id: 2 },
  { id: 7, project_id: 9 },
  { id: 11, project_id: 5 },
];

describe('normalizeContextSelection', () => {
  it('sorts and de-duplicates, and puts project threads before hand-picked ones', () => {
    expect(
      normalizeContextSelection({ selectedProjects: [5, 2, 5], manuallySelectedThreads: [7, 7, 10] }, threads),
    ).toEqual({
      contextSelection: {
        selectedProjects: [2, 5],
        manuallySelectedThreads: [7, 10],
        allThreadsInScope: [30, 10, 11, 7],
      },
      scope: { project_ids: [2, 5], thread_ids: [7, 10] },
    });
  });

  it('leaves out scope members that have nothing selected', () => {
    expect(normalizeContextSelection({ selectedProjects: [], manuallySelectedThreads: [] }, threads).scope).toEqual({});
    expect(normalizeContextSelection({ selectedProjects: [], manuallySelectedThreads: [7] }, threads).scope).toEqual({
      thread_ids: [7],
    });
    expect(
      Object.keys(normalizeContextSelection({ selectedProjects: [2], manuallySelectedThreads: [] }, threads).scope),
    ).toEqual(['project_ids']);
  });
});

describe('useContextStore', () => {
  beforeEach(() => useContextStore.getState().resetContextState());

  it('recomputes selection and scope on every action, and resets keep or drop the threads', () => {
    const store = useContextStore.getState();
    store.setAllThreads(threads);
    store.toggleProject(5);
    store.toggleProject(2);
    store.toggleThread(7);
    store.toggleThread(7);
    store.toggleThread(7);
    expect(useContextStore.getState().scope).toEqual({ project_ids: [2, 5], thread_ids: [7] });
    store.toggleProject(5);
    expect(useContextStore.getState().contextSelection.allThreadsInScope).toEqual([10, 7]);
    store.resetContext();
    expect(useContextStore.getState()).toMatchObject({ allThreads: threads, scope: {} });
    store.resetContextState();
    expect(useContextStore.getState().allThreads).toEqual([]);
  });
});
