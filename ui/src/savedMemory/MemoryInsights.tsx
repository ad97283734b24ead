// What the records say about one item: its observed injection behaviour and its metadata.
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import type { SavedMemoryItemRow } from '../lib/commands.gen';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { formatConfidence, formatDate, selectionRate, sourceLabel, type ItemStats } from './savedMemoryLogic';

function Tiles({ tiles }: { tiles: Array<[string, string]> }) {
  return (
    <dl className="grid grid-cols-2 gap-2 sm:grid-cols-4">
      {tiles.map(([label, value]) => (
        <div key={label} className="min-w-0 rounded-md border border-line bg-sunken px-2 py-1.5">
          <dt title={label} className="truncate text-[0.7rem] tracking-wide text-subtle uppercase">
            {label}
          </dt>
          <dd className="truncate text-sm font-medium text-fg">{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function ObservedBehavior({ item, stats }: { item: SavedMemoryItemRow; stats: ItemStats }) {
  const s = stats;
  return (
    <CollapsibleRegion
      storageKey={STORAGE_KEYS.savedMemoryObservedBehaviorCollapsed}
      title="Observed memory behavior"
      summary={`${s.selected_count}/${s.considered_count} selected · ${s.helpful_count} helpful · ${s.harmful_count} harmful`}
      defaultCollapsed
    >
      <h3 className="mb-2 text-sm font-semibold text-fg">Observed Memory Behavior</h3>
      <Tiles
        tiles={[
          ['Considered', String(s.considered_count)],
          ['Selected', String(s.selected_count)],
          ['Excluded', String(s.excluded_count)],
          ['Suppressed', String(s.suppressed_count)],
          ['Selection rate', selectionRate(s)],
          ['Context chars', s.selected_chars.toLocaleString()],
          ['Helpful', String(s.helpful_count)],
          ['Harmful', String(s.harmful_count)],
          ['Irrelevant', String(s.irrelevant_count)],
          ['Unclear', String(s.unclear_count)],
          ['Last considered', formatDate(s.last_considered_at)],
        ]}
      />
      <p className="mt-2 text-xs text-muted">
        Activation counts come from recorded runs. Influence labels are human judgments from paired ablation comparisons
        and do not prove causality.
      </p>
      {s.harmful_count > 0 && item.status === 'active' && (
        <p className="mt-2 rounded-md border border-danger-line bg-danger-soft px-2 py-1.5 text-xs text-danger">
          This memory has harmful influence feedback. Review its scope/value or deprecate it before relying on it
          broadly.
        </p>
      )}
      {s.irrelevant_count > s.helpful_count && (
        <p className="mt-2 rounded-md border border-warning-line bg-warning-soft px-2 py-1.5 text-xs text-warning">
          Irrelevant feedback exceeds helpful feedback. The scope or activation policy may be too broad.
        </p>
      )}
    </CollapsibleRegion>
  );
}

export function MemoryMetadata({ item, decisionCount }: { item: SavedMemoryItemRow; decisionCount: number }) {
  const confidence = formatConfidence(item.confidence);
  return (
    <CollapsibleRegion
      storageKey={STORAGE_KEYS.savedMemoryMetadataCardsCollapsed}
      title="Memory metadata"
      summary={`${confidence} confidence · ${sourceLabel(item)} · ${decisionCount} decisions`}
      defaultCollapsed
    >
      <Tiles
        tiles={[
          ['Confidence', confidence],
          ['Source', sourceLabel(item)],
          ['Confirmed', formatDate(item.last_confirmed_at)],
          ['Decisions', String(decisionCount)],
        ]}
      />
    </CollapsibleRegion>
  );
}
