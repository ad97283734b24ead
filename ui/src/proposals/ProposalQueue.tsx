// The left column of the inbox: filters, bulk selection and the queue rows.
import { Inbox } from 'lucide-react';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { EmptyState } from '../components/EmptyState';
import { TipLine } from '../components/TipLine';
import { VirtualList } from '../components/VirtualList';
import type { MemoryProposalActorRow, MemoryProposalRow } from '../lib/commands.gen';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { Badge, spaced } from '../memory/Badge';
import { fieldClasses } from '../memory/formParts';
import { formatShortDate } from '../lib/time';
import {
  filtersActive,
  INITIAL_FILTERS,
  payloadSummary,
  requestedActionsLine,
  SCOPE_FILTERS,
  STATUS_FILTERS,
  statusTone,
  targetLine,
  TYPE_FILTERS,
  type BulkKind,
  type ProposalFilters,
} from './proposalLogic';

export interface ProposalQueueProps {
  proposals: MemoryProposalRow[];
  filters: ProposalFilters;
  onFilters: (patch: Partial<ProposalFilters>) => void;
  showFilters: boolean;
  actors: MemoryProposalActorRow[];
  selectedId: number | null;
  onSelect: (id: number) => void;
  ticked: ReadonlySet<number>;
  onTicked: (ids: Set<number>) => void;
  previewId: number | null;
  onPreview: (id: number | null) => void;
  busy: boolean;
  onBulk: (kind: BulkKind) => void;
  showBulkHint: boolean;
  onDismissBulkHint: () => void;
  onCreate: () => void;
}

function Chip({ label, title, onRemove }: { label: string; title: string; onRemove: () => void }) {
  return (
    <button
      type="button"
      title={title}
      onClick={onRemove}
      className="inline-flex items-center rounded-full border border-line-strong px-2 py-0.5 text-xs text-fg hover:bg-hover"
    >
      {`${label} x`}
    </button>
  );
}

export function ProposalQueue(props: ProposalQueueProps) {
  const { proposals, filters, onFilters, ticked, onTicked } = props;
  const allTicked = proposals.length > 0 && proposals.every((p) => ticked.has(p.id));
  const active = filtersActive(filters);
  const toggle = (id: number) => {
    const next = new Set(ticked);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    onTicked(next);
  };
  const dateSet = filters.dateFrom.trim() !== '' || filters.dateTo.trim() !== '';

  return (
    <div className="space-y-3">
      <CollapsibleRegion
        storageKey={STORAGE_KEYS.proposalsQueueControlsCollapsed}
        title="Proposal filters and bulk selection"
        summary={`${proposals.length} shown · ${ticked.size} selected`}
        defaultCollapsed
        embedded
        expandWhen={props.showFilters}
      >
        <div className="space-y-2">
          <div className="flex flex-wrap items-center gap-2 text-sm">
            <label className="inline-flex items-center gap-1.5 text-muted">
              <input
                type="checkbox"
                aria-label="select all"
                checked={allTicked}
                onChange={(e) => onTicked(e.target.checked ? new Set(proposals.map((p) => p.id)) : new Set())}
              />
              select all
            </label>
            <span className="text-xs text-subtle">{`${proposals.length} shown`}</span>
            <div role="group" aria-label="Status filter" className="flex flex-wrap gap-1">
              {STATUS_FILTERS.map((status) => (
                <button
                  key={status}
                  type="button"
                  aria-pressed={filters.status === status}
                  onClick={() => onFilters({ status })}
                  className={`rounded-md px-2 py-0.5 text-xs ${
                    filters.status === status
                      ? 'bg-accent text-accent-fg'
                      : 'border border-line text-muted hover:bg-hover'
                  }`}
                >
                  {status}
                </button>
              ))}
            </div>
          </div>
          {props.showFilters && (
            <div className="grid gap-2 sm:grid-cols-3">
              <select
                aria-label="Type filter"
                className={fieldClasses}
                value={filters.type}
                onChange={(e) => onFilters({ type: e.target.value })}
              >
                <option value="all">type: all</option>
                {TYPE_FILTERS.map((t) => (
                  <option key={t} value={t}>
                    {t}
                  </option>
                ))}
              </select>
              <select
                aria-label="Scope filter"
                className={fieldClasses}
                value={filters.scope}
                onChange={(e) => onFilters({ scope: e.target.value })}
              >
                <option value="all">scope: all</option>
                {SCOPE_FILTERS.map((s) => (
                  <option key={s} value={s}>
                    {s}
                  </option>
                ))}
              </select>
              <select
                aria-label="Actor filter"
                className={fieldClasses}
                value={filters.actor}
                onChange={(e) => onFilters({ actor: e.target.value })}
              >
                <option value="all">actor: all</option>
                {props.actors.map((a) => (
                  <option key={a.actor} value={a.actor}>
                    {`${a.actor} (${a.count})`}
                  </option>
                ))}
              </select>
              <input
                type="date"
                aria-label="Created from"
                className={fieldClasses}
                value={filters.dateFrom}
                onChange={(e) => onFilters({ dateFrom: e.target.value })}
              />
              <input
                type="date"
                aria-label="Created to"
                className={fieldClasses}
                value={filters.dateTo}
                onChange={(e) => onFilters({ dateTo: e.target.value })}
              />
            </div>
          )}
        </div>
      </CollapsibleRegion>

      {(filters.scope !== 'all' || filters.actor !== 'all' || dateSet) && (
        <div className="flex flex-wrap items-center gap-1.5 text-xs text-muted">
          <span>active filters:</span>
          {filters.scope !== 'all' && (
            <Chip
              label={`scope:${filters.scope}`}
              title="Remove scope filter"
              onRemove={() => onFilters({ scope: 'all' })}
            />
          )}
          {filters.actor !== 'all' && (
            <Chip
              label={`actor:${filters.actor}`}
              title="Remove actor filter"
              onRemove={() => onFilters({ actor: 'all' })}
            />
          )}
          {dateSet && (
            <Chip
              label={`date:${filters.dateFrom || '-'} to ${filters.dateTo || '-'}`}
              title="Remove date filter"
              onRemove={() => onFilters({ dateFrom: '', dateTo: '' })}
            />
          )}
        </div>
      )}

      {ticked.size > 0 && (
        <div className="space-y-2 rounded-md border border-line bg-sunken p-2">
          <div className="flex flex-wrap items-center gap-2">
            <span className="text-sm font-medium text-fg">{`${ticked.size} selected`}</span>
            <Button
              variant="secondary"
              className="px-2 py-1 text-xs"
              disabled={props.busy}
              onClick={() => props.onBulk('accepted')}
            >
              Bulk Accept
            </Button>
            <Button
              variant="secondary"
              className="px-2 py-1 text-xs"
              disabled={props.busy}
              onClick={() => props.onBulk('rejected')}
            >
              Bulk Reject
            </Button>
            <Button
              variant="secondary"
              className="px-2 py-1 text-xs"
              disabled={props.busy}
              onClick={() => props.onBulk('apply')}
            >
              Bulk Apply
            </Button>
            <Button
              variant="secondary"
              className="px-2 py-1 text-xs"
              disabled={props.busy}
              onClick={() => props.onBulk('revert_apply')}
            >
              Bulk Revert
            </Button>
            <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => onTicked(new Set())}>
              Clear
            </Button>
          </div>
          {props.showBulkHint && (
            <TipLine
              text="Bulk actions apply only to eligible proposals. The confirm modal shows actionable vs skipped counts before changes."
              onDismiss={props.onDismissBulkHint}
            />
          )}
        </div>
      )}

      {proposals.length === 0 ? (
        <EmptyState
          compact
          icon={Inbox}
          title={active ? 'No proposals match these filters' : 'No proposals yet'}
          description={
            active
              ? 'Clear filters to return to the full review queue.'
              : 'Create a proposal manually or generate one from a thread, run, or answer.'
          }
          actions={
            <>
              <Button variant="secondary" onClick={() => onFilters(INITIAL_FILTERS)}>
                Clear Filters
              </Button>
              <Button onClick={props.onCreate}>Create Proposal</Button>
            </>
          }
        />
      ) : (
        <VirtualList
          as="ul"
          label="Review queue"
          items={proposals}
          inScrollParent
          getKey={(p) => p.id}
          revealKey={props.selectedId}
          estimateSize={64}
          gap={6}
          renderItem={(p) => (
            <QueueRow
              proposal={p}
              selected={p.id === props.selectedId}
              ticked={ticked.has(p.id)}
              onTick={() => toggle(p.id)}
              onSelect={() => props.onSelect(p.id)}
              previewOpen={props.previewId === p.id}
              onPreview={(open) => props.onPreview(open ? p.id : null)}
            />
          )}
        />
      )}
    </div>
  );
}

function QueueRow({
  proposal: p,
  selected,
  ticked,
  onTick,
  onSelect,
  previewOpen,
  onPreview,
}: {
  proposal: MemoryProposalRow;
  selected: boolean;
  ticked: boolean;
  onTick: () => void;
  onSelect: () => void;
  previewOpen: boolean;
  onPreview: (open: boolean) => void;
}) {
  const summary = payloadSummary(p.payload_json);
  const target = `${summary.targetName ?? p.target_scope}${summary.targetId !== null ? ` (#${summary.targetId})` : ''}`;
  return (
    <div
      data-testid={`proposal-row-${p.id}`}
      className={`rounded-md border px-2.5 py-2 ${selected ? 'border-accent bg-accent-soft' : 'border-line bg-panel hover:bg-hover'}`}
    >
      <div className="flex items-start gap-2">
        <input
          type="checkbox"
          className="mt-1"
          aria-label={`Select proposal #${p.id}`}
          checked={ticked}
          onChange={onTick}
        />
        <button type="button" onClick={onSelect} className="min-w-0 flex-1 text-left">
          <span className="block truncate text-sm font-medium text-fg">{`#${p.id} ${spaced(p.proposal_type)}`}</span>
          <span className="block truncate text-xs text-muted">{target}</span>
        </button>
        <div className="flex shrink-0 flex-col items-end gap-1">
          <Badge tone={statusTone(p.status)}>{p.status}</Badge>
          <span className="text-xs text-subtle">{formatShortDate(p.created_at)}</span>
          <button
            type="button"
            className="text-xs text-accent-text hover:underline"
            onClick={() => onPreview(!previewOpen)}
          >
            {previewOpen ? 'Hide' : 'Preview'}
          </button>
        </div>
      </div>
      {previewOpen && (
        <div className="mt-2 space-y-0.5 rounded border border-line bg-sunken p-2 text-xs text-muted">
          <p className="font-medium text-fg">Quick payload summary</p>
          <p>{targetLine(summary)}</p>
          <p>{requestedActionsLine(summary)}</p>
        </div>
      )}
    </div>
  );
}
