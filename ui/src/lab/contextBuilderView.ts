// The Context Builder's thread list: filters, order and the creation time as rows show it.
import type { ProjectSummary, ThreadSummary } from '../lib/commands.gen';
import { threadTitle } from '../lib/labels';
import { formatShortDate, formatShortTime, storedTimeMs } from '../lib/time';
import { withinDays } from './localDays';

export interface KnownThread extends ThreadSummary {
  project_id: number;
}

export interface ThreadFilters {
  search: string;
  dateFrom: string;
  dateTo: string;
  inScopeOnly: boolean;
}

export const NO_THREAD_FILTERS: ThreadFilters = { search: '', dateFrom: '', dateTo: '', inScopeOnly: false };

export const hasThreadFilter = (f: ThreadFilters) =>
  f.search.trim() !== '' || f.dateFrom !== '' || f.dateTo !== '' || f.inScopeOnly;

export function visibleThreads(
  threads: readonly KnownThread[],
  projects: readonly ProjectSummary[],
  inScope: ReadonlySet<number>,
  f: ThreadFilters,
): KnownThread[] {
  const names = new Map(projects.map((p) => [p.id, p.name]));
  const search = f.search.trim().toLowerCase();
  const collator = new Intl.Collator();
  // Rows sort and match by the title they show, so untitled threads gather under that name.
  const titles = new Map(threads.map((t) => [t.id, threadTitle(t.title)]));
  const title = (t: KnownThread) => titles.get(t.id) ?? '';
  return threads
    .filter((t) => withinDays(storedTimeMs(t.created_at), f.dateFrom, f.dateTo))
    .filter((t) => !f.inScopeOnly || inScope.has(t.id))
    .filter(
      (t) =>
        search === '' ||
        title(t).toLowerCase().includes(search) ||
        (names.get(t.project_id) ?? '').toLowerCase().includes(search),
    )
    .sort((a, b) => a.project_id - b.project_id || collator.compare(title(a), title(b)));
}

// "Jul 10, 2026" and "3:07 PM" in local time.
export function threadCreatedParts(createdAt: string): { date: string; time: string } {
  if (Number.isNaN(storedTimeMs(createdAt))) return { date: createdAt, time: '' };
  return { date: formatShortDate(createdAt), time: formatShortTime(createdAt) };
}
