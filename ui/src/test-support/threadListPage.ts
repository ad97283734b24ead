import { backend } from './fakeBackend';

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

// Holds every read of a thread list after the first page until `release`, and keeps the ids of each
// reply in `replied`, so a test can see what shows before the rest comes in and that each thread
// is read once.
export function holdLaterThreadPages() {
  const read = backend.handlers.get('list_threads')!;
  const replied: number[] = [];
  let release = () => {};
  const released = new Promise<void>((done) => (release = done));
  backend.on('list_threads', async (args) => {
    if (args.afterId !== undefined) await released;
    const rows = (await read(args)) as Array<{ id: number }>;
    replied.push(...rows.map((t) => t.id));
    return rows;
  });
  return { replied, release };
}
