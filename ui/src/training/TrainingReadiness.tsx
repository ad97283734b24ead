// A conservative gate before fine-tuning: five checks computed from memory, proposals, runs and
// the evaluation and dataset working state, the overlap review, a readiness report and the
// memory bundle export.
import { AlertTriangle, CheckCircle2, GraduationCap } from 'lucide-react';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { Button } from '../components/Button';
import { EmptyState } from '../components/EmptyState';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import type { MemoryExportResult } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { exportBundle, listItems, listProposals } from '../memory/memoryApi';
import { listRuns } from '../runs/runApi';
import { readStoredJson } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { formatShortDate, formatShortTime } from '../lib/time';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { BackupExportGuide } from '../memory/BackupExportGuide';
import { RunDetailDrawer } from '../runs/RunDetailDrawer';
import { loadControlSettings } from '../settings/controlSettings';
import { deriveReadiness, EMPTY_DATA, type ReadinessData } from './readiness';
import { ReadinessFocusPanel, Tile, type FocusKey } from './ReadinessFocusPanel';

const isObject = (v: unknown): v is Record<string, never> => v !== null && typeof v === 'object' && !Array.isArray(v);
const listOr = (value: unknown, legacyKey: string): unknown[] => {
  if (value !== null) return Array.isArray(value) ? value : [];
  const legacy = readStoredJson(legacyKey);
  return Array.isArray(legacy) ? legacy : [];
};
const objectOr = (value: unknown, legacyKey: string): Record<string, never> => {
  if (value !== null) return isObject(value) ? value : {};
  const legacy = readStoredJson(legacyKey);
  return isObject(legacy) ? legacy : {};
};

async function loadData(): Promise<ReadinessData> {
  const [items, proposals, runs, cases, results, decisions, overrides] = await Promise.all([
    listItems({ limit: 1000, offset: 0 }),
    listProposals({ limit: 1000, offset: 0 }),
    listRuns({ limit: 500, offset: 0 }),
    ImproveLifecycle.getState('eval_cases'),
    ImproveLifecycle.getState('eval_results'),
    ImproveLifecycle.getState('dataset_decisions'),
    ImproveLifecycle.getState('dataset_overrides'),
  ]);
  return {
    items,
    proposals,
    runs,
    evalCases: listOr(cases, STORAGE_KEYS.legacyEvalCases),
    evalResults: listOr(results, STORAGE_KEYS.legacyEvalResults) as ReadinessData['evalResults'],
    decisions: objectOr(decisions, STORAGE_KEYS.legacyDatasetBuilderDecisions),
    overrides: objectOr(overrides, STORAGE_KEYS.legacyDatasetBuilderOverrides),
  };
}

const exportWhen = (iso: string) => `${formatShortDate(iso)} at ${formatShortTime(iso)}`;

const linkClass = 'rounded-md border border-line px-2.5 py-1 text-xs font-medium text-accent-text hover:bg-hover';

export default function TrainingReadiness() {
  const [data, setData] = useState<ReadinessData>(EMPTY_DATA);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [exporting, setExporting] = useState<'portable' | 'dgx' | null>(null);
  const [exported, setExported] = useState<MemoryExportResult | null>(null);
  const [focus, setFocus] = useState<FocusKey | null>(null);
  const [runId, setRunId] = useState<number | null>(null);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      setData(await loadData());
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const r = useMemo(() => deriveReadiness(data), [data]);
  const passed = r.checks.filter((c) => c.ok).length;

  const runExport = async (profile: 'portable' | 'dgx') => {
    const settings = loadControlSettings();
    if (profile === 'dgx' && !settings.privacy.directDgxWriteEnabled) {
      setError('Enable direct DGX write in Settings > Privacy before applying the bundle to the DGX context path.');
      return;
    }
    const dir = (profile === 'dgx' ? settings.sync.dgxExportDir : settings.sync.exportDir).trim();
    setExporting(profile);
    try {
      setExported(await exportBundle({ profile, export_dir: dir === '' ? null : dir }));
      await load();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setExporting(null);
    }
  };

  const dgx = exported?.profile === 'dgx';
  const applyButton = (
    <Button
      variant="secondary"
      title="Writes to the configured DGX context path when direct DGX write is enabled."
      onClick={() => void runExport('dgx')}
      disabled={exporting !== null}
    >
      {exporting === 'dgx' ? 'Applying' : 'Apply to DGX'}
    </Button>
  );

  const verdictText = `${passed}/5 readiness checks are passing. Full training should wait until this report has stable sources, scored evals, and a reviewed export.`;

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-4 p-4 sm:p-6">
      <PageHeader
        icon={GraduationCap}
        title="Training Readiness"
        description="A conservative gate before fine-tuning: confirm the memory layer, evidence, evaluation baseline, and export hygiene are strong enough for a tiny dry run."
        actions={
          <>
            <Button variant="secondary" onClick={() => void load()} disabled={loading}>
              {loading ? 'Refreshing' : 'Refresh'}
            </Button>
            <Button onClick={() => void runExport('portable')} disabled={exporting !== null}>
              {exporting === 'portable' ? 'Exporting' : 'Export Bundle'}
            </Button>
            {applyButton}
          </>
        }
      />
      <ImprovementLifecycleBar refreshKey={`${data.evalResults.length}:${Object.keys(data.decisions).length}`} />
      {error && (
        <StatusBanner tone="error">
          <span className="flex flex-wrap items-center gap-3">
            <span>{error}</span>
            <Button variant="secondary" onClick={() => void load()}>
              Retry
            </Button>
          </span>
        </StatusBanner>
      )}

      <section
        aria-label="Readiness verdict"
        className={`flex flex-wrap items-center gap-x-3 gap-y-1.5 rounded-lg border px-3 py-2 ${r.ready ? 'border-success-line bg-success-soft' : 'border-warning-line bg-warning-soft'}`}
      >
        <h2 className="flex shrink-0 items-center gap-2 text-sm font-semibold text-fg">
          {r.ready ? (
            <CheckCircle2 aria-hidden="true" className="h-4 w-4 text-success" />
          ) : (
            <AlertTriangle aria-hidden="true" className="h-4 w-4 text-warning" />
          )}
          {r.ready ? 'Ready for a Tiny Dry Run' : 'Keep Curating Before Training'}
        </h2>
        {/* At least the count stays readable; where the line is short the links go below. */}
        <p className="min-w-[16rem] flex-1 text-sm text-muted">{verdictText}</p>
        <div className="flex shrink-0 flex-wrap gap-1.5">
          <Link to="/evals" className={linkClass}>
            Open Evals
          </Link>
          <Link to="/dataset" className={linkClass}>
            Open Dataset
          </Link>
          <Link to="/proposals" className={linkClass}>
            Review Proposals
          </Link>
        </div>
      </section>

      {r.candidateCount === 0 && !loading && (
        <EmptyState
          icon={GraduationCap}
          title="No training candidates yet"
          description="Create saved memory, review proposals, and score model runs before preparing a training dataset."
          actions={
            <>
              <Link to="/memory" className={linkClass}>
                Open Memory
              </Link>
              <Link to="/lab" className={linkClass}>
                Open Lab
              </Link>
            </>
          }
        />
      )}

      <dl className="grid grid-cols-2 gap-2 sm:grid-cols-4">
        <Tile
          label="Candidate Examples"
          value={r.candidateCount}
          hint="Memory, accepted proposals, and successful runs"
          good={r.candidateCount >= 35}
        />
        <Tile
          label="Eval Pass Rate"
          value={`${r.passRate}%`}
          hint={`${r.resultCount} scored result(s)`}
          good={r.passRate >= 80 && r.resultCount >= 5}
        />
        <Tile
          label="Memory Duplicates"
          value={r.duplicateMemoryItems}
          hint={`${r.promotedPairs} promoted evidence overlap(s)`}
          good={r.duplicateMemoryItems === 0}
        />
        <Tile
          label="Dataset Split"
          value={`${r.trainCount}/${r.evalCount}`}
          hint={`${r.reviewedRatio}% reviewed train`}
          good={r.trainCount >= 10 && r.evalCount >= 3 && r.reviewedRatio >= 50}
        />
      </dl>

      <section aria-label="Readiness Gates" className="space-y-2 rounded-lg border border-line bg-panel p-4">
        <h3 className="text-sm font-semibold text-fg">Readiness Gates</h3>
        <ul className="divide-y divide-line">
          {r.checks.map((check) => (
            <li key={check.key} className="flex items-center gap-3 py-2">
              {check.ok ? (
                <CheckCircle2 aria-label="passing" className="h-4 w-4 shrink-0 text-success" />
              ) : (
                <AlertTriangle aria-label="failing" className="h-4 w-4 shrink-0 text-warning" />
              )}
              <div className="min-w-0 flex-1">
                <p className="text-sm font-medium text-fg">{check.label}</p>
                <p className="text-xs text-muted">{check.detail}</p>
              </div>
              <Button
                variant="secondary"
                aria-label={`${check.ok ? 'Inspect' : 'Fix'} ${check.label}`}
                onClick={() => setFocus(check.key)}
              >
                {check.ok ? 'Inspect' : 'Fix'}
              </Button>
            </li>
          ))}
        </ul>
      </section>

      {focus && <ReadinessFocusPanel focus={focus} r={r} onClose={() => setFocus(null)} onOpenRun={setRunId} />}

      {exported && (
        <section aria-label="Export result" className="space-y-2 rounded-lg border border-line bg-panel p-4 text-sm">
          <div className="flex flex-wrap items-center justify-between gap-2">
            <div>
              <h3 className="font-semibold text-fg">{dgx ? 'DGX bundle written' : 'Portable bundle exported'}</h3>
              <p className="text-xs text-muted">{exportWhen(exported.exported_at)}</p>
            </div>
            <div className="flex flex-wrap gap-2">
              <Link to="/settings" className={linkClass}>
                Export Settings
              </Link>
              {!dgx && applyButton}
            </div>
          </div>
          <p className="text-xs text-muted">Export folder</p>
          <p className="break-all font-mono text-xs text-fg">{exported.export_dir}</p>
          <p className="text-xs text-muted">DGX next step</p>
          <p className="text-xs text-fg">
            {dgx
              ? 'Open the DGX dashboard and run the current-truth/RAG sync so these files are ingested by the local agent.'
              : 'Portable export is complete. Use Apply to DGX when you are ready to write the same bundle to the configured DGX context path.'}
          </p>
          <ul className="space-y-0.5 break-all font-mono text-xs text-fg">
            <li>{`Current truth: ${exported.current_truth_path}`}</li>
            <li>{`Memory bundle: ${exported.memory_bundle_path}`}</li>
            <li>{`Provenance: ${exported.provenance_path}`}</li>
            <li>{`Conflicts: ${exported.conflicts_path}`}</li>
          </ul>
        </section>
      )}

      <section aria-label="Dataset Report" className="space-y-2 rounded-lg border border-line bg-panel p-4">
        <h3 className="text-sm font-semibold text-fg">Dataset Report</h3>
        <pre className="max-h-96 overflow-auto rounded border border-line bg-sunken p-3 text-xs text-fg">
          {JSON.stringify(r.report, null, 2)}
        </pre>
      </section>

      <BackupExportGuide />
      <RunDetailDrawer open={runId !== null} runId={runId} onClose={() => setRunId(null)} />
    </div>
  );
}
