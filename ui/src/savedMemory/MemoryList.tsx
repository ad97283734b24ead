// The left column: the loaded items after the search, with counts per type.
import { Brain } from 'lucide-react';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { VirtualList } from '../components/VirtualList';
import type { SavedMemoryItemRow } from '../lib/commands.gen';
import { Badge, spaced } from '../memory/Badge';
import { formatConfidence, ITEM_TYPES, scopeLabel } from './savedMemoryLogic';

export function MemoryList({
  loaded,
  shown,
  loading,
  filtered,
  selectedId,
  onSelect,
  onClearFilters,
  onCreate,
  onReviewProposals,
}: {
  loaded: SavedMemoryItemRow[];
  shown: SavedMemoryItemRow[];
  loading: boolean;
  filtered: boolean;
  selectedId: number | null;
  onSelect: (id: number) => void;
  onClearFilters: () => void;
  onCreate: () => void;
  onReviewProposals: () => void;
}) {
  return (
    <section aria-label="Saved Memory list" className="space-y-2">
      <div className="flex items-baseline justify-between gap-2">
        <h2 className="text-sm font-semibold text-fg">Saved Memory</h2>
        <span className="text-xs text-subtle">{`${shown.length} shown`}</span>
      </div>
      <div className="flex flex-wrap gap-1.5">
        {ITEM_TYPES.map((type) => (
          <Badge key={type}>{`${type} ${loaded.filter((i) => i.type === type).length}`}</Badge>
        ))}
        <Badge tone="violet">{`pinned ${loaded.filter((i) => i.pinned).length}`}</Badge>
      </div>
      {loading && <p className="text-sm text-muted">Loading saved memory...</p>}
      {!loading && shown.length === 0 && (
        <EmptyState
          compact
          icon={Brain}
          title={filtered ? 'No memory matches these filters' : 'No saved memory yet'}
          description={
            filtered
              ? 'Clear filters or search terms to return to the full memory set.'
              : 'Create a memory manually or apply reviewed proposals to build durable context.'
          }
          actions={
            <>
              {filtered && (
                <Button variant="secondary" onClick={onClearFilters}>
                  Clear Filters
                </Button>
              )}
              <Button onClick={onCreate}>Create Memory</Button>
              <Button variant="secondary" onClick={onReviewProposals}>
                Review Proposals
              </Button>
            </>
          }
        />
      )}
      <VirtualList
        as="ul"
        items={shown}
        inScrollParent
        getKey={(item) => item.id}
        revealKey={selectedId}
        estimateSize={72}
        gap={6}
        renderItem={(item) => (
          <button
            type="button"
            data-testid={`memory-card-${item.id}`}
            onClick={() => onSelect(item.id)}
            className={`w-full rounded-md border px-2.5 py-2 text-left ${
              item.id === selectedId ? 'border-accent bg-accent-soft' : 'border-line bg-panel hover:bg-hover'
            }`}
          >
            <span className="flex items-start justify-between gap-2">
              <span className="min-w-0 truncate text-sm font-medium text-fg">
                {item.pinned ? `Pinned: ${item.key}` : item.key}
              </span>
              <Badge tone={item.status === 'active' ? 'green' : 'amber'}>{item.status}</Badge>
            </span>
            <span className="line-clamp-2 text-xs text-muted">{item.value}</span>
            <span className="mt-0.5 block text-[0.7rem] text-subtle">
              {`${spaced(item.type)} · ${scopeLabel(item.scope, item.scope_id)} · ${formatConfidence(item.confidence)}`}
            </span>
          </button>
        )}
      />
    </section>
  );
}
