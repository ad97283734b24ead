// A long thread is read in pages: the first screenful, the newest one, or the named message with
// its neighbours, shows at once, and the rest comes in after it. Every message is read once, and
// the pages after the first arrive while the reader already has something to read.
import type { MessageRow } from '../lib/commands.gen';
import { getThreadMessages } from '../lib/workApi';

export const FIRST_PAGE = 40;
export const NEXT_PAGE = 150;

// Where the reader opens the thread: at its start (null), at its newest message, or at a message.
export type ThreadOpening = null | 'newest' | number;

// Above every message id, for the page nearest the thread's end.
const PAST_THE_END = Number.MAX_SAFE_INTEGER;

// Hands each step's rows to `show` (false: the thread is no longer wanted, reading stops), with
// whether they are the whole thread. The messages before the opening page come last, all at once,
// so that the view above it moves only once.
export async function readThreadInPages(
  threadId: number,
  around: ThreadOpening,
  show: (rows: MessageRow[], complete: boolean) => boolean,
): Promise<void> {
  const newest = around === 'newest';
  let rows = await getThreadMessages(
    threadId,
    newest
      ? { beforeId: PAST_THE_END, limit: FIRST_PAGE }
      : around === null
        ? { limit: FIRST_PAGE }
        : { afterId: around - 1, limit: FIRST_PAGE },
  );
  const hasStart = around === null || (newest && rows.length < FIRST_PAGE);
  let hasEnd = newest || rows.length < FIRST_PAGE;
  if (!show(rows, hasStart && hasEnd)) return;
  while (!hasEnd) {
    const next = await getThreadMessages(threadId, { afterId: rows[rows.length - 1].id, limit: NEXT_PAGE });
    hasEnd = next.length < NEXT_PAGE;
    rows = rows.concat(next);
    if (!show(rows, hasStart && hasEnd)) return;
  }
  if (hasStart) return;
  let before: MessageRow[] = [];
  for (let firstId = rows.length > 0 ? rows[0].id : (around as number); ;) {
    const page = await getThreadMessages(threadId, { beforeId: firstId, limit: NEXT_PAGE });
    before = page.concat(before);
    if (page.length < NEXT_PAGE) break;
    if (!show(rows, false)) return;
    firstId = page[0].id;
  }
  show(before.concat(rows), true);
}
