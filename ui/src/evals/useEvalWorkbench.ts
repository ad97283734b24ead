// State of the Eval Workbench: the stored cases, results and suite (useEvalState), the case being
// edited, the logged runs, the scorecard and the banners, with the handlers that change them.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { RunRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { listRuns } from '../runs/runApi';
import { useMountedRef } from '../lib/useMountedRef';
import { emptyDraft, type CaseDraft } from './CaseColumn';
import {
  clockId,
  evalPrompt,
  evaluableRuns,
  passes,
  runPrompt,
  summarize,
  type EvalCase,
  type EvalResult,
  type EvalScores,
} from './evalModel';
import { useEvalState } from './useEvalState';

const START_SCORES: EvalScores = { truth: 3, love: 3, wisdom: 3, usefulness: 3 };

export interface EvalBanner {
  text: string;
  dataset?: boolean;
}

export function useEvalWorkbench() {
  const stored = useEvalState();
  const { cases, setCases, results, setResults, activeSuite } = stored;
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
  const [banner, setBanner] = useState<EvalBanner | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [corrected, setCorrected] = useState<Set<string>>(() => new Set());
  const alive = useMountedRef();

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
  }, [alive]);
  useEffect(() => {
    void refreshRuns();
  }, [refreshRuns]);

  const runInfos = useMemo(() => evaluableRuns(runs), [runs]);
  const selectedRun = runInfos.find((r) => r.run.id === selectedRunId) ?? null;
  const selectedCase = cases.find((c) => c.id === selectedCaseId) ?? null;
  const resultCounts = useMemo(() => {
    const counts = new Map<string, number>();
    for (const r of results) counts.set(r.case_id, (counts.get(r.case_id) ?? 0) + 1);
    return counts;
  }, [results]);

  // Changing the cases makes the frozen suite no longer describe them.
  const deactivateSuite = async (): Promise<boolean> => {
    if (activeSuite === null) return true;
    try {
      await stored.storeActiveSuite(null);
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

  const cancelEdit = () => {
    setEditingId(null);
    setDraft(emptyDraft());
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
    if (editingId === c.id) cancelEdit();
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

  const activateSuite = (id: string, suiteCases?: EvalCase[]) => {
    stored.setActiveSuite(id);
    if (suiteCases) setCases(suiteCases);
  };

  return {
    cases,
    results,
    activeSuite,
    summary: summarize(results),
    resultCounts,
    selectedCaseId,
    setSelectedCaseId,
    selectedCase,
    editingId,
    draft,
    setDraft,
    caseFilter,
    setCaseFilter,
    submitCase,
    editCase,
    cancelEdit,
    duplicateCase,
    removeCase,
    runs,
    runInfos,
    runsLoading,
    refreshRuns,
    runFilter,
    setRunFilter,
    selectedRun,
    setSelectedRunId,
    drawerOpen,
    setDrawerOpen,
    scores,
    setScore: (dimension: keyof EvalScores, value: number) => setScores((s) => ({ ...s, [dimension]: value })),
    notes,
    setNotes,
    saveResult,
    copyPrompt,
    corrected,
    createCorrection,
    removeResult: (r: EvalResult) => setResults((list) => list.filter((x) => x.id !== r.id)),
    activateSuite,
    banner,
    setBanner,
    shownError: error ?? stored.loadError ?? stored.saveError,
  };
}
