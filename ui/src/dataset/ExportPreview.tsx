// "Export Preview": what a release made now would hold, with the warnings it would record.
import { CheckCircle2, TriangleAlert } from 'lucide-react';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { STORAGE_KEYS } from '../lib/storageKeys';
import type { DatasetCounts, SourceCounts } from './datasetTypes';

export interface ExportPreviewProps {
  counts: DatasetCounts;
  sources: SourceCounts;
  reviewed: number;
  edited: number;
  warnings: string[];
}

const chip = 'rounded-full border border-line bg-sunken px-2 py-0.5 text-xs text-fg tabular-nums';

export function ExportPreview({ counts, sources, reviewed, edited, warnings }: ExportPreviewProps) {
  const chips = [
    `${counts.candidates} candidates`,
    `${counts.train} train`,
    `${counts.eval} eval`,
    `${counts.excluded} excluded`,
    `${counts.duplicate_like_items} duplicates`,
    `${counts.near_duplicate_pairs} near`,
    `${counts.leakage_families} leakage`,
    `${reviewed}% reviewed`,
    `${edited} edited`,
  ];
  const perSource = [
    `memory ${sources.memory}`,
    `· proposals ${sources.proposal}`,
    `· runs ${sources.run}`,
    `· evals ${sources.eval_result}`,
    `· corrections ${sources.correction}`,
  ].join(' ');
  return (
    <CollapsibleRegion
      storageKey={STORAGE_KEYS.trainingDatasetExportPreviewCollapsed}
      title="Export preview"
      summary={`${reviewed}% reviewed · ${counts.duplicate_like_items} duplicates · ${counts.blocking_integrity_issues} blockers`}
      defaultCollapsed
    >
      <section aria-label="Export Preview" className="space-y-2">
        <h2 className="flex items-center gap-2 text-sm font-semibold text-fg">
          {warnings.length === 0 ? (
            <CheckCircle2 aria-label="no warnings" className="size-4 text-success" />
          ) : (
            <TriangleAlert aria-label="warnings" className="size-4 text-warning" />
          )}
          Export Preview
        </h2>
        <div className="flex flex-wrap gap-1.5">
          {chips.map((c) => (
            <span key={c} className={chip}>
              {c}
            </span>
          ))}
        </div>
        <p className="text-xs text-muted">{perSource}</p>
        {warnings.length > 0 && (
          <ul className="list-disc space-y-0.5 pl-5 text-xs text-fg">
            {warnings.map((w) => (
              <li key={w}>{w}</li>
            ))}
          </ul>
        )}
      </section>
    </CollapsibleRegion>
  );
}
