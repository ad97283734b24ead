// "Dataset Releases": label, annotate and approve a release, compare two by fingerprints,
// download one again, and plan, package and follow training experiments on approved ones.
// The back end enforces every rule again; this only offers what those rules allow.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { fieldClass } from '../components/FormField';
import { Modal } from '../components/Modal';
import { StatusBanner } from '../components/StatusBanner';
import type { TrainingExperimentRow, TrainingSnapshotDetail, TrainingSnapshotRow } from '../lib/commands.gen';
import { downloadText } from '../lib/download';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { useGuardedCall } from '../lib/useGuardedCall';
import {
  compareFingerprints,
  passesApprovalRecheck,
  reexportReport,
  RELEASE_STATUSES,
  releaseName,
  releaseStem,
  snapshotCandidates,
  splitJsonl,
} from './releaseModel';
import { ReleaseComparison } from './ReleaseComparison';
import { ReleaseExperiments } from './ReleaseExperiments';
import { ReleaseList } from './ReleaseList';
import { ReleaseTile } from './ReleaseTile';

export interface DatasetReleasesDialogProps {
  isOpen: boolean;
  onClose: () => void;
  // The release to show first, e.g. the one just recorded.
  snapshotId?: string | null;
}

export function DatasetReleasesDialog({ isOpen, onClose, snapshotId }: DatasetReleasesDialogProps) {
  const [releases, setReleases] = useState<TrainingSnapshotRow[]>([]);
  const [experiments, setExperiments] = useState<TrainingExperimentRow[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [detail, setDetail] = useState<TrainingSnapshotDetail | null>(null);
  const [label, setLabel] = useState('');
  const [notes, setNotes] = useState('');
  const [status, setStatus] = useState('draft');
  const [compareId, setCompareId] = useState('');
  const [compareDetail, setCompareDetail] = useState<TrainingSnapshotDetail | null>(null);
  const [openExperiment, setOpenExperiment] = useState<string | null>(null);
  const { busy, error, setError, run } = useGuardedCall();
  const selectedRef = useRef<string | null>(null);

  const loadDetail = useCallback(async (id: string | null) => {
    setDetail(null);
    if (!id) return;
    const row = await ImproveLifecycle.getSnapshot(id);
    if (selectedRef.current !== id) return;
    setDetail(row);
    setLabel(row.label ?? '');
    setNotes(row.notes ?? '');
    setStatus(row.status);
  }, []);

  const reload = useCallback(
    async (prefer?: string | null) => {
      const [rows, exps] = await Promise.all([
        ImproveLifecycle.listSnapshots(100),
        ImproveLifecycle.listExperiments(100),
      ]);
      setReleases(rows);
      setExperiments(exps);
      const has = (id: string | null | undefined) => !!id && rows.some((r) => r.snapshot_id === id);
      const next = has(prefer)
        ? prefer!
        : has(selectedRef.current)
          ? selectedRef.current
          : (rows[0]?.snapshot_id ?? null);
      selectedRef.current = next;
      setSelectedId(next);
      await loadDetail(next);
    },
    [loadDetail],
  );

  useEffect(() => {
    if (!isOpen) return;
    void run(() => reload(snapshotId));
    // Opening loads once; later reloads come from the dialog's own actions.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isOpen]);

  useEffect(() => {
    setCompareDetail(null);
    if (!compareId) return;
    let current = true;
    ImproveLifecycle.getSnapshot(compareId)
      .then((row) => current && setCompareDetail(row))
      .catch((e) => current && setError(errorMessage(e)));
    return () => {
      current = false;
    };
  }, [compareId]);

  const select = (id: string) => {
    selectedRef.current = id;
    setSelectedId(id);
    setCompareId('');
    setOpenExperiment(null);
    void run(() => loadDetail(id));
  };

  const candidates = detail && detail.snapshot_id === selectedId ? snapshotCandidates(detail.dataset_json) : null;
  const row = releases.find((r) => r.snapshot_id === selectedId) ?? null;
  const valid = !!detail && !!row && candidates !== null;
  const approvable = !!detail && passesApprovalRecheck(detail.report_json);
  const otherCandidates =
    compareDetail && compareDetail.snapshot_id === compareId ? snapshotCandidates(compareDetail.dataset_json) : null;
  const comparison = candidates && otherCandidates ? compareFingerprints(candidates, otherCandidates) : null;
  const releaseExperiments = experiments.filter((x) => x.snapshot_id === selectedId);

  const saveRelease = () =>
    run(async () => {
      if (!selectedId) return;
      await ImproveLifecycle.updateSnapshot(selectedId, { label, notes, status });
      await reload(selectedId);
    });

  const reexport = () =>
    run(async () => {
      if (!detail || !candidates) return;
      const stem = releaseStem(detail);
      const report = reexportReport(detail);
      downloadText(`${stem}-train.jsonl`, splitJsonl(candidates, 'train'), 'application/jsonl');
      downloadText(`${stem}-eval.jsonl`, splitJsonl(candidates, 'eval'), 'application/jsonl');
      downloadText(`${stem}-report.json`, report, 'application/json');
    });

  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Dataset Releases" size="2xl">
      <div className="space-y-3 text-sm">
        {error && <StatusBanner tone="error">{error}</StatusBanner>}
        <div className="grid gap-4 md:grid-cols-[16rem_minmax(0,1fr)]">
          <ReleaseList
            releases={releases}
            selectedId={selectedId}
            busy={busy}
            onSelect={select}
            onRefresh={() => void run(() => reload())}
          />
          {!valid || !row || !detail || !candidates ? (
            <p className="text-muted">Select a valid dataset release.</p>
          ) : (
            <section className="min-w-0 space-y-4" aria-label="Release detail">
              <div className="flex flex-wrap items-start justify-between gap-2">
                <div className="min-w-0">
                  <h3 className="truncate text-base font-semibold">{releaseName(row)}</h3>
                  <p className="break-all font-mono text-xs text-subtle">{`sha256 ${row.content_hash}`}</p>
                </div>
                <Button variant="secondary" disabled={row.status === 'invalid'} onClick={() => void reexport()}>
                  Re-export
                </Button>
              </div>
              <div className="grid grid-cols-2 gap-2 sm:grid-cols-4">
                <ReleaseTile label="Candidates" value={candidates.length} />
                <ReleaseTile label="Train" value={row.train_count} />
                <ReleaseTile label="Eval" value={row.eval_count} />
                <ReleaseTile label="Excluded" value={row.excluded_count} />
              </div>
              <div className="grid gap-2 sm:grid-cols-2">
                <label className="text-xs">
                  <span className="mb-1 block font-medium">Release label</span>
                  <input
                    aria-label="Release label"
                    className={fieldClass}
                    value={label}
                    onChange={(e) => setLabel(e.target.value)}
                  />
                </label>
                <label className="text-xs">
                  <span className="mb-1 block font-medium">Status</span>
                  <select
                    aria-label="Status"
                    className={fieldClass}
                    value={status}
                    onChange={(e) => setStatus(e.target.value)}
                  >
                    {RELEASE_STATUSES.map((s) => (
                      <option key={s.id} value={s.id} disabled={s.id === 'approved' && !approvable}>
                        {s.label}
                      </option>
                    ))}
                  </select>
                </label>
              </div>
              {!approvable && <p className="text-xs text-warning">Approval requires a passing v1 integrity report.</p>}
              <label className="block text-xs">
                <span className="mb-1 block font-medium">Release notes</span>
                <textarea
                  aria-label="Release notes"
                  rows={2}
                  className={fieldClass}
                  value={notes}
                  onChange={(e) => setNotes(e.target.value)}
                />
              </label>
              <Button disabled={busy} onClick={() => void saveRelease()}>
                Save release
              </Button>

              <ReleaseComparison
                releases={releases}
                selectedId={selectedId}
                compareId={compareId}
                onCompare={setCompareId}
                comparison={comparison}
              />

              <ReleaseExperiments
                release={row}
                experiments={releaseExperiments}
                busy={busy}
                run={run}
                reload={() => reload(selectedId)}
                openExperiment={openExperiment}
                setOpenExperiment={setOpenExperiment}
              />
            </section>
          )}
        </div>
      </div>
    </Modal>
  );
}
