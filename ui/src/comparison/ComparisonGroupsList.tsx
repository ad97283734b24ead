// The navigator's list of model comparisons, filtered in the page by project or thread.
import { formatLocalDateTime } from '../lib/localDateTime';
import type { ComparisonGroupSummaryRow } from '../lib/runApi';

export type ComparisonFilter = 'all' | 'project' | 'thread';
export const COMPARISON_FILTERS: readonly ComparisonFilter[] = ['all', 'project', 'thread'];

export function filterComparisonGroups(
  groups: readonly ComparisonGroupSummaryRow[],
  filter: ComparisonFilter,
  projectId: number | null,
  threadId: number | null,
): ComparisonGroupSummaryRow[] {
  if (filter === 'project') return projectId === null ? [] : groups.filter((g) => g.project_id === projectId);
  if (filter === 'thread') return threadId === null ? [] : groups.filter((g) => g.thread_id === threadId);
  return [...groups];
}

export const groupCounts = (g: ComparisonGroupSummaryRow) => `ok ${g.succeeded_count} / q ${g.queued_count} / f ${g.failed_count}`;

export interface ComparisonGroupsListProps {
  groups: readonly ComparisonGroupSummaryRow[];
  filter: ComparisonFilter;
  onFilter: (filter: ComparisonFilter) => void;
  projectId: number | null;
  threadId: number | null;
  selectedGroupId: number | null;
  onChoose: (group: ComparisonGroupSummaryRow) => void;
}

export function ComparisonGroupsList({ groups, filter, onFilter, projectId, threadId, selectedGroupId, onChoose }: ComparisonGroupsListProps) {
  const shown = filterComparisonGroups(groups, filter, projectId, threadId);
  return (
    <section aria-label="Lab Comparisons" className="space-y-2">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h3 className="text-xs font-semibold uppercase tracking-wide text-subtle">⚖ Lab Comparisons</h3>
        <div role="group" aria-label="Comparison filter" className="flex gap-1">
          {COMPARISON_FILTERS.map((f) => (
            <button
              key={f}
              type="button"
              title={`Filter comparison groups by ${f}`}
              aria-pressed={filter === f}
              onClick={() => onFilter(f)}
              className={`rounded px-1.5 py-0.5 text-xs ${filter === f ? 'bg-accent text-accent-fg' : 'text-muted hover:bg-hover hover:text-fg'}`}
            >
              {f}
            </button>
          ))}
        </div>
      </div>
      {shown.length === 0 && <p className="px-1 text-xs text-muted">No comparison groups yet</p>}
      <ul className="space-y-1">
        {shown.map((g) => (
          <li key={g.id}>
            <button
              type="button"
              title={`Comparison Group ${g.id}`}
              aria-current={selectedGroupId === g.id ? 'true' : undefined}
              onClick={() => onChoose(g)}
              className={`w-full rounded-md px-2 py-1.5 text-left text-xs ${selectedGroupId === g.id ? 'bg-accent-soft text-accent-text' : 'hover:bg-hover'}`}
            >
              <span className="flex items-center justify-between gap-2">
                <span className="font-medium">⚖️ Group {g.id}</span>
                <span className="text-subtle">{g.item_count} runs</span>
              </span>
              <span className="block text-muted">{groupCounts(g)}</span>
              <span className="block text-subtle">{formatLocalDateTime(g.created_at)}</span>
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
