// The releases beside the dialog's detail: each with its status badge and counts, and a refresh.
import { RefreshCw } from 'lucide-react';
import type { TrainingSnapshotRow } from '../lib/commands.gen';
import { formatLocalDate } from '../lib/time';
import { releaseName } from './releaseModel';

const BADGES: Record<string, string> = {
  approved: 'bg-success-soft text-success',
  invalid: 'bg-danger-soft text-danger',
  superseded: 'bg-neutral-soft text-neutral',
  draft: 'bg-info-soft text-info',
};

export interface ReleaseListProps {
  releases: TrainingSnapshotRow[];
  selectedId: string | null;
  busy: boolean;
  onSelect: (id: string) => void;
  onRefresh: () => void;
}

export function ReleaseList({ releases, selectedId, busy, onSelect, onRefresh }: ReleaseListProps) {
  return (
    <aside className="space-y-2">
      <div className="flex items-center justify-between">
        <p className="font-medium">{`${releases.length} releases`}</p>
        <button
          type="button"
          aria-label="Refresh dataset releases"
          disabled={busy}
          onClick={onRefresh}
          className="rounded p-1 text-muted hover:bg-hover hover:text-fg disabled:opacity-50"
        >
          <RefreshCw aria-hidden="true" className="size-4" />
        </button>
      </div>
      <ul className="space-y-1">
        {releases.map((r) => (
          <li key={r.snapshot_id}>
            <button
              type="button"
              onClick={() => onSelect(r.snapshot_id)}
              className={`w-full rounded-md border px-2 py-1.5 text-left ${r.snapshot_id === selectedId ? 'border-accent bg-accent-soft' : 'border-line hover:bg-hover'}`}
            >
              <span className="flex items-center justify-between gap-2">
                <span className="truncate font-medium">{releaseName(r)}</span>
                <span className={`shrink-0 rounded-full px-2 py-0.5 text-xs ${BADGES[r.status] ?? BADGES.draft}`}>
                  {r.status}
                </span>
              </span>
              <span className="block text-xs text-muted">{`${r.train_count} train · ${r.eval_count} eval · ${formatLocalDate(r.created_at, '')}`}</span>
            </button>
          </li>
        ))}
      </ul>
    </aside>
  );
}
