// "Eval Workbench": keep eval cases, score logged runs against them and turn weak answers into
// correction work. Scored results count only against a frozen suite (see Quality Gates).
import { ClipboardCheck } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { CaseColumn, emptyDraft, type CaseDraft } from '../evals/CaseColumn';
import { clockId, evalPrompt, evaluableRuns, passes, runPrompt, summarize, type EvalCase, type EvalResult, type EvalScores } from '../evals/evalModel';
import { QualityGatesDialog } from '../evals/QualityGatesDialog';
import { RunColumn } from '../evals/RunColumn';
import { Scorecard } from '../evals/Scorecard';
import { useEvalState } from '../evals/useEvalState';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lib/improveLifecycle';
import { listRuns, type RunRow } from '../lib/runApi';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { RunDetailDrawer } from '../runs/RunDetailDrawer';

const START_SCORES: EvalScores = { truth: 3, love: 3, wisdom: 3, usefulness: 3 };
const GATES_PANEL = 'quality-gates';

interface Banner {
  text: string;
  dataset?: boolean;
}

export default function Evals() {
  const state = useEvalState();
  const { cases, setCases, results, setResults, activeSuite } = state;
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const [selectedCaseId, setSelectedCaseId] = useState<string | null>(cases[0]?.id ?? null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [draft, setDraft] = useState<CaseDraft>(emptyDraft);
  const [caseFilter, setCaseFilter] = useState('');
  const [runs, setRuns] = useState<RunRow[]>([]);
  const [runsLoading, setRunsLoading] = useState(false);
  const [runFilter, setRunFilter] = useState('');
  const [selectedRunId, setSelectedRunId] = useState<number | null>(null);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [scores, setScores] = useState<EvalScores>(START_SCORES);
  const [notes, setNotes] = useState('');
  const [banner, setBanner] = useState<Banner | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [corrected, setCorrected] = useState<Set<string>>(() => new Set());
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  // Keep a selection that still exists, else the first case.
  useEffect(() => {
    if (!cases.some((c) => c.id === selectedCaseId)) setSelectedCaseId(cases[0]?.id ?? null);
  }, [cases, selectedCaseId]);

  const refreshRuns = useCallback(async () => {
    setRunsLoading(true);
    try {
      const rows = await listRuns({ limit: 200, offset: 0 });
      if (alive.current) setRuns(rows);
    } catch (e) {
      if (alive.current) setError(errorMessage(e));
    } finally {
      if (alive.current) setRunsLoading(false);
    }
  }, []);
  useEffect(() => {
    void refreshRuns();
  }, [refreshRuns]);

  const runInfos = useMemo(() => evaluableRuns(runs), [runs]);
  const selectedRun = runInfos.find((r) => r.run.id === selectedRunId) ?? null;
  const selectedCase = cases.find((c) => c.id === selectedCaseId) ?? null;
  const summary = summarize(results);
  const resultCounts = useMemo(() => {
    const counts = new Map<string, number>();
    for (const r of results) counts.set(r.case_id, (counts.get(r.case_id) ?? 0) + 1);
    return counts;
  }, [results]);

  // Changing the cases makes the frozen suite no longer describe them.
  const deactivateSuite = async (): Promise<boolean> => {
    if (activeSuite === null) return true;
    try {
      await state.storeActiveSuite(null);
      return true;
    } catch (e) {
      setError(`Could not invalidate edited eval suite: ${errorMessage(e)}`);
      return false;
    }
  };

  const submitCase = async () => {
    if (!draft.title.trim() || !draft.question.trim()) return;
    if (!(await deactivateSuite())) return;
    const fields = {
      title: draft.title.trim(),
      category: draft.category,
      question: draft.question.trim(),
      expected: draft.expected.trim(),
      tags: draft.tags.trim(),
    };
    if (editingId) {
      setCases((list) => list.map((c) => (c.id === editingId ? { ...c, ...fields } : c)));
      setEditingId(null);
    } else {
      const now = new Date();
      const added: EvalCase = { id: clockId(now), ...fields, created_at: now.toISOString() };
      setCases((list) => [added, ...list]);
      setSelectedCaseId(added.id);
    }
    setDraft(emptyDraft());
  };

  const editCase = (c: EvalCase) => {
    setEditingId(c.id);
    setDraft({ title: c.title, category: c.category, question: c.question, expected: c.expected, tags: c.tags });
  };

  const duplicateCase = async (c: EvalCase) => {
    if (!(await deactivateSuite())) return;
    const now = new Date();
    const copy: EvalCase = { ...c, id: clockId(now), title: `${c.title} Copy`, created_at: now.toISOString() };
    setCases((list) => [copy, ...list]);
    setSelectedCaseId(copy.id);
    editCase(copy);
  };

  const removeCase = async (c: EvalCase) => {
    if (!(await deactivateSuite())) return;
    setCases((list) => list.filter((x) => x.id !== c.id));
    setResults((list) => list.filter((r) => r.case_id !== c.id));
    if (editingId === c.id) {
      setEditingId(null);
      setDraft(emptyDraft());
    }
  };

  const saveResult = () => {
    if (!selectedCase || !selectedRun || !activeSuite) return;
    const now = new Date();
    const pass = passes(scores);
    const result: EvalResult = {
      id: clockId(now),
      case_id: selectedCase.id,
      run_id: selectedRun.run.id,
      created_at: now.toISOString(),
      scores: { ...scores },
      pass,
      notes: notes.trim(),
      suite_version_id: activeSuite,
    };
    setResults((list) => [result, ...list]);
    setNotes('');
    setBanner({
      text: pass
        ? 'Passing eval saved. It is now available to the Dataset Builder.'
        : 'Eval saved. Create a correction example before adding this behavior to training data.',
      dataset: true,
    });
  };

  const copyPrompt = async () => {
    if (!selectedCase || !selectedRun) return;
    try {
      await navigator.clipboard.writeText(evalPrompt(selectedCase, selectedRun.run));
    } catch (e) {
      setError(`Error: ${errorMessage(e)}`);
    }
  };

  const createCorrection = async (r: EvalResult) => {
    const run = runs.find((x) => x.id === r.run_id);
    if (!run) {
      setError(`Run #${r.run_id} is not loaded.`);
      return;
    }
    try {
      await ImproveLifecycle.createEvalCorrection({
        eval_result_id: r.id,
        case_id: r.case_id,
        run_id: r.run_id,
        prompt: runPrompt(run),
        failed_response: run.output_text ?? '',
        notes: r.notes || 'Created from a failed eval result.',
      });
      if (!alive.current) return;
      setCorrected((set) => new Set(set).add(r.id));
      setBanner({ text: 'Correction example created and available to the Dataset Builder.', dataset: true });
    } catch (e) {
      if (alive.current) setError(errorMessage(e));
    }
  };

  const gatesOpen = params.get('panel') === GATES_PANEL;
  const openGates = () => setParams((p) => { const next = new URLSearchParams(p); next.set('panel', GATES_PANEL); return next; });
  const closeGates = () =>
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        next.delete('panel');
        return next;
      },
      { replace: true },
    );

  const badges = [
    `${summary.count} results`,
    `${summary.passing} passing`,
    `avg ${summary.average.toFixed(2)}`,
    activeSuite ? 'versioned suite active' : 'suite not frozen',
  ];
  const shownError = error ?? state.loadError ?? state.saveError;

  return (
    <div className="mx-auto max-w-7xl space-y-4 p-4">
      <CollapsibleRegion storageKey={STORAGE_KEYS.evalsTopControlsCollapsed} title="Eval controls" summary={badges.slice(0, 3).join(' · ')}>
        <PageHeader
          icon={ClipboardCheck}
          title="Eval Workbench"
          description="Score model runs, inspect provenance, and turn weak spots into improvement work."
          meta={
            <span className="flex flex-wrap gap-1.5">
              {badges.map((b) => (
                <span key={b} className="rounded-full border border-line bg-sunken px-2 py-0.5">
                  {b}
                </span>
              ))}
            </span>
          }
          actions={
            <>
              <Button variant="secondary" onClick={openGates}>
                Quality Gates
              </Button>
              <Button variant="secondary" disabled={runsLoading} onClick={() => void refreshRuns()}>
                {runsLoading ? 'Refreshing...' : 'Refresh Runs'}
              </Button>
            </>
          }
          compact
        />
        <ImprovementLifecycleBar refreshKey={`${results.length}:${activeSuite ?? ''}`} />
      </CollapsibleRegion>

      {banner && (
        <StatusBanner tone="success">
          <span>{banner.text}</span>
          <span className="ml-2 inline-flex gap-2">
            {banner.dataset && (
              <button type="button" className="font-medium underline" onClick={() => navigate('/dataset')}>
                Open Dataset
              </button>
            )}
            <button type="button" className="underline" onClick={() => setBanner(null)}>
              Dismiss
            </button>
          </span>
        </StatusBanner>
      )}
      {shownError && <StatusBanner tone="error">{shownError}</StatusBanner>}

      <div className="grid gap-4 lg:grid-cols-2 2xl:grid-cols-3">
        <section className="rounded-lg border border-line bg-panel p-3">
          <CollapsibleRegion
            storageKey={STORAGE_KEYS.evalsCaseEditorCollapsed}
            title="Eval case editor"
            summary={`${cases.length} cases`}
            defaultCollapsed
            embedded
          >
            <CaseColumn
              cases={cases}
              resultCounts={resultCounts}
              selectedId={selectedCaseId}
              editingId={editingId}
              draft={draft}
              filter={caseFilter}
              onFilter={setCaseFilter}
              onDraft={setDraft}
              onSelect={setSelectedCaseId}
              onSubmit={() => void submitCase()}
              onCancel={() => {
                setEditingId(null);
                setDraft(emptyDraft());
              }}
              onEdit={editCase}
              onDuplicate={(c) => void duplicateCase(c)}
              onRemove={(c) => void removeCase(c)}
            />
          </CollapsibleRegion>
        </section>
        <section className="rounded-lg border border-line bg-panel p-3">
          <RunColumn
            runs={runInfos}
            selected={selectedRun}
            filter={runFilter}
            onFilter={setRunFilter}
            onSelect={setSelectedRunId}
            onOpenRun={() => setDrawerOpen(true)}
          />
        </section>
        <section className="rounded-lg border border-line bg-panel p-3">
          <Scorecard
            evalCase={selectedCase}
            cases={cases}
            scores={scores}
            notes={notes}
            canSave={!!selectedCase && !!selectedRun && !!activeSuite}
            canCopy={!!selectedCase && !!selectedRun}
            suiteActive={!!activeSuite}
            results={results}
            corrected={corrected}
            onScore={(d, v) => setScores((s) => ({ ...s, [d]: v }))}
            onNotes={setNotes}
            onSave={saveResult}
            onCopy={() => void copyPrompt()}
            onCorrect={(r) => void createCorrection(r)}
            onRemoveResult={(r) => setResults((list) => list.filter((x) => x.id !== r.id))}
          />
        </section>
      </div>

      <RunDetailDrawer open={drawerOpen} runId={selectedRun?.run.id ?? null} onClose={() => setDrawerOpen(false)} />
      {gatesOpen && (
        <QualityGatesDialog
          onClose={closeGates}
          cases={cases}
          results={results}
          runs={runs}
          activeSuite={activeSuite}
          onSuiteActivated={(id, suiteCases) => {
            state.setActiveSuite(id);
            if (suiteCases) setCases(suiteCases);
          }}
        />
      )}
    </div>
  );
}
