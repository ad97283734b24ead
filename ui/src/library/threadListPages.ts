// A project's thread list is read in pages: the newest threads, a screenful, show at once and the
// rest comes in after them. Each page is asked for once the one before it is in, so that the back
// end, which answers one command at a time, serves the reader's other commands in between.
import type { ThreadSummary } from '../lib/commands.gen';
import { listThreads } from '../lib/workApi';

export const FIRST_THREADS = 100;
// About a megabyte a page: after a reply that large the window collects the page's heap once it is
// quiet, and a long list shows again only a few times.
export const NEXT_THREADS = 10000;

// Hands the list read so far to `show` after each page (false: the list is no longer wanted,
// reading stops), with whether it is the whole list.
export async function readThreadList(
  projectId: number,
  show: (rows: ThreadSummary[], complete: boolean) => boolean,
): Promise<void> {
  let rows = await listThreads(projectId, { limit: FIRST_THREADS });
  let complete = rows.length < FIRST_THREADS;
  if (!show(rows, complete)) return;
  while (!complete) {
    const next = await listThreads(projectId, { afterId: rows[rows.length - 1].id, limit: NEXT_THREADS });
    complete = next.length < NEXT_THREADS;
    rows = rows.concat(next);
    if (!show(rows, complete)) return;
  }
}
