import { holdLaterReplies } from './laterPages';

// A page of a thread's messages as the back end cuts it: by id, after `afterId` and before
// `beforeId`, at most `limit`, the nearest to `beforeId` when it is the only bound.
export function messagePage<T extends { id: number }>(
  inThread: readonly T[],
  { afterId, beforeId, limit }: { afterId?: unknown; beforeId?: unknown; limit?: unknown },
): T[] {
  const kept = inThread
    .filter(
      (m) => (afterId === undefined || m.id > Number(afterId)) && (beforeId === undefined || m.id < Number(beforeId)),
    )
    .sort((a, b) => a.id - b.id);
  const count = limit === undefined ? kept.length : Number(limit);
  return beforeId !== undefined && afterId === undefined ? kept.slice(-count) : kept.slice(0, count);
}

// Holds every read of a thread's messages after the first until `release` (see holdLaterReplies).
export function holdLaterPages() {
  return holdLaterReplies('get_thread_messages', (_, replied) => replied.length > 0);
}
