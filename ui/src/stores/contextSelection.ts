// Which projects and threads feed the Lab's retrieval, and the scope that follows from them.

export interface ContextThread {
  id: number;
  project_id: number;
}

export interface ContextSelection {
  selectedProjects: number[];
  manuallySelectedThreads: number[];
  allThreadsInScope: number[];
}

export interface ContextScope {
  project_ids?: number[];
  thread_ids?: number[];
}

function sortedUnique(ids: number[]): number[] {
  return [...new Set(ids)].sort((a, b) => a - b);
}

export function normalizeContextSelection(
  selection: Pick<ContextSelection, 'selectedProjects' | 'manuallySelectedThreads'>,
  allThreads: ContextThread[],
): { contextSelection: ContextSelection; scope: ContextScope } {
  const selectedProjects = sortedUnique(selection.selectedProjects);
  const manuallySelectedThreads = sortedUnique(selection.manuallySelectedThreads);
  const projects = new Set(selectedProjects);
  const inScope = new Set<number>();
  for (const thread of allThreads) if (projects.has(thread.project_id)) inScope.add(thread.id);
  for (const id of manuallySelectedThreads) inScope.add(id);
  const scope: ContextScope = {};
  if (selectedProjects.length) scope.project_ids = selectedProjects;
  if (manuallySelectedThreads.length) scope.thread_ids = manuallySelectedThreads;
  return { contextSelection: { selectedProjects, manuallySelectedThreads, allThreadsInScope: [...inScope] }, scope };
}

export function toggleId(ids: number[], id: number): number[] {
  return ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id];
}
