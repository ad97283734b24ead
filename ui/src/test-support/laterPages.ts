import { backend } from './fakeBackend';

// Holds every read of `command` that `isLater` tells from the first until `release`, and keeps the
// ids of each reply in `replied`, so a test can see what shows before the rest comes in and that
// each row is read once.
export function holdLaterReplies(
  command: string,
  isLater: (args: Record<string, unknown>, replied: readonly number[]) => boolean,
) {
  const read = backend.handlers.get(command)!;
  const replied: number[] = [];
  let release = () => {};
  const released = new Promise<void>((done) => (release = done));
  backend.on(command, async (args) => {
    if (isLater(args, replied)) await released;
    const rows = (await read(args)) as Array<{ id: number }>;
    replied.push(...rows.map((row) => row.id));
    return rows;
  });
  return { replied, release };
}
