import { backend } from './fakeBackend';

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

// Holds every read of a thread's messages after the first until `release`, and keeps the ids of
// each reply in `replied`, so a test can see what shows before the rest comes in and that each
// message is read once.
export function holdLaterPages() {
  const read = backend.handlers.get('get_thread_messages')!;
  const replied: number[] = [];
  let release = () => {};
  const released = new Promise<void>((done) => (release = done));
  backend.on('get_thread_messages', async (args) => {
    if (replied.length > 0) await released;
    const rows = read(args) as Array<{ id: number }>;
    replied.push(...rows.map((m) => m.id));
    return rows;
  });
  return { replied, release };
}
