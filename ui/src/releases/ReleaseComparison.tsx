// Another release to compare the shown one with, and what their fingerprints add, remove and share.
import { fieldClass } from '../components/FormField';
import type { TrainingSnapshotRow } from '../lib/commands.gen';
import { releaseName, type compareFingerprints } from './releaseModel';
import { ReleaseTile } from './ReleaseTile';

export interface ReleaseComparisonProps {
  releases: TrainingSnapshotRow[];
  selectedId: string | null;
  compareId: string;
  onCompare: (id: string) => void;
  comparison: ReturnType<typeof compareFingerprints> | null;
}

export function ReleaseComparison({ releases, selectedId, compareId, onCompare, comparison }: ReleaseComparisonProps) {
  return (
    <div className="space-y-2">
      <h4 className="font-semibold">Compare fingerprints</h4>
      <select
        aria-label="Compare fingerprints"
        className={fieldClass}
        value={compareId}
        onChange={(e) => onCompare(e.target.value)}
      >
        <option value="">Choose another release</option>
        {releases
          .filter((r) => r.snapshot_id !== selectedId)
          .map((r) => (
            <option key={r.snapshot_id} value={r.snapshot_id}>
              {releaseName(r)}
            </option>
          ))}
      </select>
      {comparison && (
        <div className="grid grid-cols-3 gap-2" data-testid="comparison">
          <ReleaseTile value={`+${comparison.added} added`} />
          <ReleaseTile value={`-${comparison.removed} removed`} />
          <ReleaseTile value={`${comparison.unchanged} unchanged`} />
        </div>
      )}
    </div>
  );
}
