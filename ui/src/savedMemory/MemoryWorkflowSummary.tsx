// The four steps from capture to injection with their counts, and what still needs attention.
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { type HeaderCounts } from './savedMemoryLogic';
import { plural } from '../lib/labels';

export function MemoryWorkflowSummary({
  counts,
  selectedForInjection,
}: {
  counts: HeaderCounts;
  selectedForInjection: number;
}) {
  return (
    <CollapsibleRegion
      storageKey={STORAGE_KEYS.savedMemoryWorkflowSummaryCollapsed}
      title="Memory workflow summary"
      summary={`${counts.pending} pending · ${selectedForInjection} selected for injection`}
      defaultCollapsed
    >
      <ol className="grid gap-2 sm:grid-cols-4">
        {[
          ['Capture', 'library, project, lab'],
          ['Review', `${counts.pending} pending`],
          ['Save', `${counts.active} active`],
          ['Inject', `${selectedForInjection} selected`],
        ].map(([title, line], i) => (
          <li key={title} className="rounded-md border border-line bg-sunken p-2">
            <p className="text-sm font-medium text-fg">{`${i + 1}. ${title}`}</p>
            <p className="text-xs text-muted">{line}</p>
          </li>
        ))}
      </ol>
      {(counts.conflicts > 0 || counts.oldUnconfirmed > 0) && (
        <p className="mt-2 flex flex-wrap gap-3 text-xs text-warning">
          {counts.conflicts > 0 && <span>{`Resolve ${plural(counts.conflicts, 'conflict')}`}</span>}
          {counts.oldUnconfirmed > 0 && <span>{`${counts.oldUnconfirmed} need confirmation`}</span>}
        </p>
      )}
    </CollapsibleRegion>
  );
}
