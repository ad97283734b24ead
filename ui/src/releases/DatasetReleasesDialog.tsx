// "Dataset Releases": label, annotate and approve a release, compare two by fingerprints,
// download one again, and plan, package and follow training experiments on approved ones.
// The back end enforces every rule again; this only offers what those rules allow.
import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { fieldClass } from '../components/FormField';
import { Modal } from '../components/Modal';
import { StatusBanner } from '../components/StatusBanner';
import { downloadText, fileStem } from '../lib/download';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { formatLocalDate } from '../lib/time';
import { useGuardedCall } from '../lib/useGuardedCall';
import type { TrainingExperimentRow, TrainingSnapshotDetail, TrainingSnapshotRow } from '../lib/trainingRecords';
import { ExperimentForm } from './ExperimentForm';
import { ExperimentOutcomePanel } from './ExperimentOutcomePanel';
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

export interface DatasetReleasesDialogProps {
  isOpen: boolean;
  onClose: () => void;
  // The release to show first, e.g. the one just recorded.
  snapshotId?: string | null;
}

const BADGES: Record<string, string> = {
  approved: 'bg-success-soft text-success',
  invalid: 'bg-danger-soft text-danger',
  superseded: 'bg-neutral-soft text-neutral',
  draft: 'bg-info-soft text-info',
};

function Tile({ label, value }: { label?: string; value: string | number }) {
  return (
    <div className="rounded-md border border-line bg-sunken px-3 py-2">
      {label && <p className="text-xs text-subtle">{label}</p>}
      <p className="text-base font-semibold tabular-nums">{value}</p>
    </div>
  );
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

  const preparePackage = (x: TrainingExperimentRow) =>
    run(async () => {
      const pkg = await ImproveLifecycle.preparePackage(x.experiment_id);
      const stem = fileStem(x.name);
      const json = 'application/json';
      downloadText(`${stem}-manifest.json`, pkg.manifest_json, json);
      downloadText(`${stem}-training-config.json`, pkg.config_json, json);
      downloadText(`${stem}-dataset-snapshot.json`, pkg.dataset_json, json);
      downloadText(`${stem}-dataset-report.json`, pkg.report_json, json);
      downloadText(`${stem}-train.jsonl`, pkg.train_jsonl, 'application/jsonl');
      downloadText(`${stem}-eval.jsonl`, pkg.eval_jsonl, 'application/jsonl');
      downloadText(`${stem}-launch-command.txt`, `${pkg.launch_command}\n`, 'text/plain');
      await reload(selectedId);
    });

  const shownExperiment = releaseExperiments.find((x) => x.experiment_id === openExperiment) ?? null;

  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Dataset Releases" size="2xl">
      <div className="space-y-3 text-sm">
        {error && <StatusBanner tone="error">{error}</StatusBanner>}
        <div className="grid gap-4 md:grid-cols-[16rem_minmax(0,1fr)]">
          <aside className="space-y-2">
            <div className="flex items-center justify-between">
              <p className="font-medium">{`${releases.length} releases`}</p>
              <button
                type="button"
                aria-label="Refresh dataset releases"
                disabled={busy}
                onClick={() => void run(() => reload())}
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
                    onClick={() => select(r.snapshot_id)}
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
                <Tile label="Candidates" value={candidates.length} />
                <Tile label="Train" value={row.train_count} />
                <Tile label="Eval" value={row.eval_count} />
                <Tile label="Excluded" value={row.excluded_count} />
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

              <div className="space-y-2">
                <h4 className="font-semibold">Compare fingerprints</h4>
                <select
                  aria-label="Compare fingerprints"
                  className={fieldClass}
                  value={compareId}
                  onChange={(e) => setCompareId(e.target.value)}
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
                    <Tile value={`+${comparison.added} added`} />
                    <Tile value={`-${comparison.removed} removed`} />
                    <Tile value={`${comparison.unchanged} unchanged`} />
                  </div>
                )}
              </div>

              <div className="space-y-2">
                <h4 className="font-semibold">Training experiments</h4>
                {row.status !== 'approved' ? (
                  <p className="text-xs text-muted">Approve this release before creating a training experiment.</p>
                ) : (
                  <ExperimentForm release={row} busy={busy} run={run} onCreated={() => reload(selectedId)} />
                )}
                <ul className="space-y-2">
                  {releaseExperiments.map((x) => (
                    <li
                      key={x.experiment_id}
                      className="rounded-md border border-line p-2"
                      data-testid={`experiment-${x.experiment_id}`}
                    >
                      <div className="flex flex-wrap items-center justify-between gap-2">
                        <div className="min-w-0">
                          <p className="font-medium">{x.name}</p>
                          <p className="text-xs text-muted">{`${x.base_model} · ${x.recipe.toUpperCase()} · ${x.status}`}</p>
                        </div>
                        <div className="flex gap-2">
                          <Button variant="secondary" disabled={busy} onClick={() => void preparePackage(x)}>
                            {x.status === 'packaged' ? 'Re-export package' : 'Prepare package'}
                          </Button>
                          <Button
                            variant="secondary"
                            onClick={() =>
                              setOpenExperiment(openExperiment === x.experiment_id ? null : x.experiment_id)
                            }
                          >
                            {openExperiment === x.experiment_id ? 'Close' : 'Manage'}
                          </Button>
                        </div>
                      </div>
                    </li>
                  ))}
                </ul>
                {shownExperiment && (
                  <ExperimentOutcomePanel experiment={shownExperiment} onChanged={() => reload(selectedId)} />
                )}
              </div>
            </section>
          )}
        </div>
      </div>
    </Modal>
  );
}
