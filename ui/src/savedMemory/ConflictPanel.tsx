// "Memory Conflict Resolution": active items that share a key and scope, and the one to keep.
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import type { MemoryConflictExport, SavedMemoryItemRow } from '../lib/commands.gen';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { spaced } from '../memory/Badge';
import { formatConfidence, formatDate, scopeLabel } from './savedMemoryLogic';
import { plural } from '../lib/labels';

export function ConflictPanel({
  conflicts,
  groupIndex,
  onGroup,
  items,
  busy,
  onFilterToKey,
  onOpen,
  onKeep,
}: {
  conflicts: MemoryConflictExport[];
  groupIndex: number;
  onGroup: (index: number) => void;
  items: SavedMemoryItemRow[];
  busy: boolean;
  onFilterToKey: (group: MemoryConflictExport) => void;
  onOpen: (group: MemoryConflictExport, id: number) => void;
  onKeep: (id: number) => void;
}) {
  const group = conflicts[groupIndex] ?? conflicts[0];
  if (!group) return null;
  return (
    <CollapsibleRegion
      storageKey={STORAGE_KEYS.savedMemoryConflictsCollapsed}
      title="Conflict resolution"
      summary={`${plural(conflicts.length, 'conflict')} need attention`}
    >
      <h2 className="text-sm font-semibold text-fg">Memory Conflict Resolution</h2>
      <p className="mb-2 text-xs text-muted">
        Choose the active memory to keep. Confirming a winner deprecates the matching conflicts and records the
        decision.
      </p>
      <div role="group" aria-label="Conflict groups" className="mb-3 flex flex-wrap gap-1.5">
        {conflicts.map((g, index) => (
          <button
            key={`${g.key}-${g.scope}-${g.scope_id}`}
            type="button"
            aria-pressed={g === group}
            onClick={() => onGroup(index)}
            className={`rounded-md px-2 py-1 text-xs ${g === group ? 'bg-accent text-accent-fg' : 'border border-line text-fg hover:bg-hover'}`}
          >
            {`${g.key} (${g.item_ids.length})`}
          </button>
        ))}
      </div>
      <div className="mb-2 flex flex-wrap items-center gap-2 text-xs text-muted">
        <span>
          Key: <span className="font-medium text-fg">{group.key}</span> | Scope:{' '}
          <span className="font-medium text-fg">{scopeLabel(group.scope, group.scope_id)}</span>
        </span>
        <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => onFilterToKey(group)}>
          Filter to key
        </Button>
      </div>
      <ul className="grid gap-2 sm:grid-cols-2">
        {group.item_ids.map((id, i) => {
          const row = items.find((item) => item.id === id);
          return (
            <li
              key={id}
              data-testid={`conflict-card-${id}`}
              className="space-y-1 rounded-md border border-line bg-sunken p-2.5 text-xs"
            >
              <p className="font-medium text-fg">{`Memory #${id}${row?.pinned ? ' | pinned' : ''}`}</p>
              <p className="text-muted">
                {row
                  ? `${spaced(row.type)} | confidence ${formatConfidence(row.confidence)} | updated ${formatDate(row.updated_at)}`
                  : 'Not shown in current list filters'}
              </p>
              <p className="text-fg">{group.values[i] || '(empty value)'}</p>
              <div className="flex gap-2 pt-1">
                <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => onOpen(group, id)}>
                  Open
                </Button>
                <Button className="px-2 py-1 text-xs" disabled={busy} onClick={() => onKeep(id)}>
                  Keep
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
    </CollapsibleRegion>
  );
}
