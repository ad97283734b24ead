// A long thread is read in pages: the first screenful, or the named message with its neighbours,
// shows at once, and the rest comes in after it. Every message is read once, and the pages after
// the first arrive while the reader already has something to read.
import type { MessageRow } from '../lib/commands.gen';
import { getThreadMessages } from '../lib/workApi';

export const FIRST_PAGE = 40;
export const NEXT_PAGE = 150;

// Hands each step's rows to `show` (false: the thread is no longer wanted, reading stops), with
// whether they are the whole thread. The messages before a named one come last, all at once, so
// that the view above it moves only once.
export async function readThreadInPages(
  threadId: number,
  around: number | null,
  show: (rows: MessageRow[], complete: boolean) => boolean,
): Promise<void> {
  let rows = await getThreadMessages(
    threadId,
    around === null ? { limit: FIRST_PAGE } : { afterId: around - 1, limit: FIRST_PAGE },
  );
  const hasStart = around === null;
  let hasEnd = rows.length < FIRST_PAGE;
  if (!show(rows, hasStart && hasEnd)) return;
  while (!hasEnd) {
    const next = await getThreadMessages(threadId, { afterId: rows[rows.length - 1].id, limit: NEXT_PAGE });
    hasEnd = next.length < NEXT_PAGE;
    rows = rows.concat(next);
    if (!show(rows, hasStart && hasEnd)) return;
  }
  if (hasStart) return;
  let before: MessageRow[] = [];
  for (let firstId = rows.length > 0 ? rows[0].id : around; ;) {
    const page = await getThreadMessages(threadId, { beforeId: firstId, limit: NEXT_PAGE });
    before = page.concat(before);
    if (page.length < NEXT_PAGE) break;
    if (!show(rows, false)) return;
    firstId = page[0].id;
  }
  show(before.concat(rows), true);
}
