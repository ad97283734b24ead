import { holdLaterReplies } from './laterPages';

// A page of a project's thread list as the back end cuts it: in the list's order, those after
// thread `afterId`, at most `limit`.
export function threadListPage<T extends { id: number }>(
  inProject: readonly T[],
  { afterId, limit }: { afterId?: unknown; limit?: unknown },
): T[] {
  const start = afterId === undefined ? 0 : inProject.findIndex((t) => t.id === Number(afterId)) + 1;
  if (start === 0 && afterId !== undefined) throw 'afterId names no thread of the project';
  const rest = inProject.slice(start);
  return limit === undefined ? rest : rest.slice(0, Number(limit));
}

// Holds every read of a thread list after the first page until `release` (see holdLaterReplies).
export function holdLaterThreadPages() {
  return holdLaterReplies('list_threads', (args) => args.afterId !== undefined);
}
