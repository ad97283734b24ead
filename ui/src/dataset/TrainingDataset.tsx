// "Dataset Builder": turns saved memory, reviewed proposals, successful runs, eval passes and
// corrections into train/eval examples, checks them for duplicates and leakage, and records the
// set as an immutable release with its JSON Lines files and report.
import { Database } from 'lucide-react';
import { useCallback, useDeferredValue, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { EmptyState } from '../components/EmptyState';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import type { TrainingSnapshotRow } from '../lib/commands.gen';
import { CandidateDetail } from './CandidateDetail';
import { CandidateQueue } from './CandidateQueue';
import { applyWorkingState, buildCandidates } from './candidates';
import {
  datasetCounts,
  datasetReport,
  datasetSnapshot,
  datasetWarnings,
  exportFiles,
  reviewedShare,
  sourceCounts,
} from './datasetExport';
import type { DatasetOverrides, OverrideField } from './datasetTypes';
import { DuplicateReview } from './DuplicateReview';
import { ExportPreview } from './ExportPreview';
import { DatasetIntegrityAnalyzer } from './integrity';
import {
  chooseQuality,
  chooseSplit,
  excludeAll,
  keepFirst,
  keepLineageIn,
  markReviewed,
  queuePosition,
  selectedCandidate,
  shownCandidates,
  START_FILTERS,
  type QueueFilters,
} from './queue';
import { useDatasetSources } from './useDatasetSources';
import { useDatasetWorkingState } from './useDatasetWorkingState';
import { downloadText } from '../lib/download';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { DatasetReleasesDialog } from '../releases/DatasetReleasesDialog';

const RELEASES_PANEL = 'releases';
const BLOCKED_EXPORT = 'Resolve blocking dataset integrity issues before creating a snapshot.';

const withoutEntry = (overrides: DatasetOverrides, id: string): DatasetOverrides => {
  const { [id]: _removed, ...rest } = overrides;
  return rest;
};

export default function TrainingDataset() {
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const { sources, loading, error: loadError, notices: sourceNotices, load } = useDatasetSources();
  const state = useDatasetWorkingState();
  const { decisions, overrides, changeDecisions, changeOverrides } = state;
  const [filters, setFilters] = useState<QueueFilters>(START_FILTERS);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [exportError, setExportError] = useState<string | null>(null);
  const [released, setReleased] = useState<TrainingSnapshotRow | null>(null);
  const [reviewId, setReviewId] = useState<string | null>(null);
  const analyzer = useRef<DatasetIntegrityAnalyzer | null>(null);
  analyzer.current ??= new DatasetIntegrityAnalyzer();

  const built = useMemo(() => buildCandidates(sources), [sources]);
  const candidates = useMemo(() => applyWorkingState(built, decisions, overrides), [built, decisions, overrides]);
  const report = useMemo(() => analyzer.current!.analyze(candidates), [candidates]);
  const counts = useMemo(() => datasetCounts(candidates, report), [candidates, report]);
  const warnings = useMemo(() => datasetWarnings(candidates, counts), [candidates, counts]);
  const bySource = useMemo(() => sourceCounts(candidates), [candidates]);
  const reviewed = useMemo(() => reviewedShare(candidates), [candidates]);
  // The queue follows its search a moment later, so typing stays responsive on a long queue.
  const queueFilters = useDeferredValue(filters);
  const shown = useMemo(() => shownCandidates(candidates, report, queueFilters), [candidates, report, queueFilters]);
  const selected = selectedCandidate(candidates, shown, chosenId);
  const { index, prevId, nextId } = queuePosition(shown, selected?.id ?? null);

  const releasesOpen = params.get('panel') === RELEASES_PANEL;
  const setReleasesOpen = (open: boolean) =>
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        if (open) next.set('panel', RELEASES_PANEL);
        else next.delete('panel');
        return next;
      },
      { replace: !open },
    );
  const openReleases = (snapshotId: string | null) => {
    setReviewId(snapshotId);
    setReleasesOpen(true);
  };

  const edit = useCallback(
    (field: OverrideField, text: string) => {
      if (!selected) return;
      const id = selected.id;
      changeOverrides((o) => ({ ...o, [id]: { ...(Object.hasOwn(o, id) ? o[id] : {}), [field]: text } }));
    },
    [selected, changeOverrides],
  );

  const canExport =
    !exporting && state.loaded && counts.blocking_integrity_issues === 0 && counts.train + counts.eval > 0;

  const exportJsonl = async () => {
    if (report.blocking_count > 0) {
      setExportError(BLOCKED_EXPORT);
      setFilters((f) => ({ ...f, review: 'blocking' }));
      return;
    }
    setExporting(true);
    setExportError(null);
    const datasetDoc = datasetReport(candidates, report, new Date());
    const snapshot = datasetSnapshot(candidates, report);
    let row: TrainingSnapshotRow;
    try {
      await state.saveNow({ decisions, overrides });
      row = await ImproveLifecycle.createSnapshot({
        dataset_json: JSON.stringify(snapshot),
        report_json: JSON.stringify(datasetDoc),
        train_count: counts.train,
        eval_count: counts.eval,
        excluded_count: counts.excluded,
      });
    } catch (e) {
      setExportError(`Dataset snapshot failed; no files were exported: ${errorMessage(e)}`);
      return;
    } finally {
      setExporting(false);
    }
    setReleased(row);
    for (const file of exportFiles(snapshot, datasetDoc, row)) void downloadText(file.name, file.text, file.mediaType);
  };

  const notices = [...sourceNotices, ...state.notices];
  const summary = `${counts.candidates} candidates · ${counts.train} train · ${counts.eval} eval`;

  return (
    <div className="mx-auto flex w-full max-w-7xl flex-col gap-3 p-4">
      <CollapsibleRegion
        storageKey={STORAGE_KEYS.trainingDatasetTopControlsCollapsed}
        title="Dataset controls"
        summary={summary}
      >
        <PageHeader
          icon={Database}
          title="Dataset Builder"
          description="Turn reviewed memory, passed evals, and successful runs into train/eval JSONL before fine-tuning."
          meta={
            <span className="flex flex-wrap gap-1.5">
              {[`${counts.candidates} candidates`, `${counts.train} train`, `${counts.eval} eval`].map((b) => (
                <span key={b} className="rounded-full border border-line bg-sunken px-2 py-0.5">
                  {b}
                </span>
              ))}
            </span>
          }
          actions={
            <>
              <Button variant="secondary" onClick={() => openReleases(null)}>
                Releases
              </Button>
              <Button variant="secondary" disabled={loading} onClick={() => void load()}>
                {loading ? 'Refreshing' : 'Refresh'}
              </Button>
              <Button disabled={!canExport} onClick={() => void exportJsonl()}>
                {exporting ? 'Creating snapshot' : 'Export JSONL'}
              </Button>
            </>
          }
          compact
        />
        <ImprovementLifecycleBar refreshKey={`${Object.keys(decisions).length}:${released?.snapshot_id ?? ''}`} />
      </CollapsibleRegion>

      {loadError && (
        <StatusBanner tone="error">
          <span className="flex flex-wrap items-center gap-3">
            <span>{loadError}</span>
            <Button variant="secondary" className="px-2.5 py-1" onClick={() => void load()}>
              Retry
            </Button>
          </span>
        </StatusBanner>
      )}
      {exportError && (
        <StatusBanner tone={exportError === BLOCKED_EXPORT ? 'warning' : 'error'}>{exportError}</StatusBanner>
      )}
      {state.stateErrors.map((e) => (
        <StatusBanner key={e} tone="error">
          {e}
        </StatusBanner>
      ))}
      {notices.map((n) => (
        <StatusBanner key={n} tone="warning">
          {n}
        </StatusBanner>
      ))}
      {released && (
        <StatusBanner tone="success">
          <span className="flex flex-wrap items-center gap-3">
            <span>{`Exported immutable snapshot ${released.snapshot_id} from this capsule.`}</span>
            <Button variant="secondary" className="px-2.5 py-1" onClick={() => openReleases(released.snapshot_id)}>
              Review Release
            </Button>
            <Button variant="secondary" className="px-2.5 py-1" onClick={() => navigate('/training')}>
              Check Training Readiness
            </Button>
          </span>
        </StatusBanner>
      )}

      <ExportPreview
        counts={counts}
        sources={bySource}
        reviewed={reviewed}
        edited={Object.keys(overrides).length}
        warnings={warnings}
      />

      {candidates.length === 0 && !loading ? (
        <EmptyState
          icon={Database}
          title="No dataset candidates yet"
          description="Create saved memories, apply proposals, run lab chats, and score evals before building a training dataset."
        />
      ) : (
        <div className="grid grid-cols-1 gap-3 lg:grid-cols-[minmax(0,5fr)_minmax(0,7fr)]">
          <CandidateQueue
            shown={shown}
            total={candidates.length}
            report={report}
            overrides={overrides}
            selectedId={selected?.id ?? null}
            position={index}
            filters={filters}
            canPrev={prevId !== null}
            canNext={nextId !== null}
            onFilters={setFilters}
            onSelect={setChosenId}
            onPrev={() => prevId && setChosenId(prevId)}
            onNext={() => nextId && setChosenId(nextId)}
            onMarkReviewed={() => changeDecisions((d) => markReviewed(d, shown))}
            onExcludeVisible={() => changeDecisions((d) => excludeAll(d, shown))}
            onResolveDuplicates={() => changeDecisions((d) => keepFirst(d, candidates, report.exact_groups))}
          />
          <div className="flex min-w-0 flex-col gap-3">
            <div className="rounded-lg border border-line bg-panel p-3">
              <CandidateDetail
                candidate={selected}
                integrity={selected ? report.candidates[selected.id] : undefined}
                position={index}
                shownCount={shown.length}
                hasOverride={!!selected && Object.hasOwn(overrides, selected.id)}
                onSplit={(split) => selected && changeDecisions((d) => chooseSplit(d, selected, split))}
                onQuality={(quality) => selected && changeDecisions((d) => chooseQuality(d, selected, quality))}
                onKeepLineage={() => selected && changeDecisions((d) => keepLineageIn(d, candidates, report, selected))}
                onEdit={edit}
                onReset={() =>
                  selected && changeOverrides((o) => (Object.hasOwn(o, selected.id) ? withoutEntry(o, selected.id) : o))
                }
              />
            </div>
            <DuplicateReview
              groups={report.exact_groups}
              titleOf={(id) => candidates.find((c) => c.id === id)?.title ?? id}
              onKeepFirst={(group) => changeDecisions((d) => keepFirst(d, candidates, [group]))}
            />
          </div>
        </div>
      )}

      <DatasetReleasesDialog isOpen={releasesOpen} onClose={() => setReleasesOpen(false)} snapshotId={reviewId} />
    </div>
  );
}
