// The drawer's memory ablation: one replay at a time, its result and the user's judgment of it.
// Everything is forgotten when the drawer opens again or shows another run.
import { useCallback, useEffect, useState } from 'react';
import type { RunRow } from '../lib/commands.gen';
import type { RemovedMemory } from './runDocuments';
import { errorMessage } from '../lib/errors';
import { createInfluenceAssessment } from '../memory/memoryApi';
import { executeModelRun } from '../providers/modelCall';
import { loadModelProviders } from '../providers/modelProviders';
import { loadControlSettings } from '../settings/controlSettings';
import { AblationReplyNotStored, runMemoryAblation, type AblationResult } from './memoryAblation';
import { useLatestCall } from '../lib/useLatestCall';

export const JUDGMENTS = ['helpful', 'harmful', 'irrelevant', 'unclear'] as const;
export type Judgment = (typeof JUDGMENTS)[number];

export interface MemoryAblationState {
  running: boolean;
  // The memory being compared: its id, or "all" for the whole saved-memory layer.
  comparing: number | 'all' | null;
  result: AblationResult | null;
  judgment: Judgment | null;
  judging: boolean;
  error: string | null;
  start: (run: RunRow, target: RemovedMemory | null) => Promise<void>;
  judge: (run: RunRow, judgment: Judgment) => Promise<void>;
}

export const judgmentNotes = (target: RemovedMemory | null) =>
  target ? 'Selective memory ablation assessment.' : 'All-memory ablation assessment.';

export function useMemoryAblation(
  open: boolean,
  runId: number | null,
  onDone: (newRunId: number) => void,
): MemoryAblationState {
  const [running, setRunning] = useState(false);
  const [comparing, setComparing] = useState<number | 'all' | null>(null);
  const [result, setResult] = useState<AblationResult | null>(null);
  const [judgment, setJudgment] = useState<Judgment | null>(null);
  const [judging, setJudging] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A replay that ends after the drawer moved on still finishes its run, but shows nothing here.
  const generation = useLatestCall();

  useEffect(() => {
    generation.cancel();
    setRunning(false);
    setComparing(null);
    setResult(null);
    setJudgment(null);
    setJudging(false);
    setError(null);
  }, [open, runId, generation]);

  const start = useCallback(
    async (run: RunRow, target: RemovedMemory | null) => {
      if (running) return;
      const mine = generation.start();
      setRunning(true);
      setComparing(target ? target.id : 'all');
      // The earlier result goes: a new error must not stand beside an old reply and its buttons.
      setError(null);
      setResult(null);
      setJudgment(null);
      try {
        const out = await runMemoryAblation(run, target, {
          providers: loadModelProviders(),
          allowRemoteProviders: loadControlSettings().privacy.allowRemoteProviders,
          callModel: (input) => executeModelRun(input),
        });
        if (!mine()) return;
        setResult(out);
        setJudgment(null);
        onDone(out.runId);
      } catch (e) {
        if (!mine()) return;
        setError(errorMessage(e));
        if (e instanceof AblationReplyNotStored) {
          setResult(e.result);
          onDone(e.result.runId);
        }
      } finally {
        if (mine()) {
          setRunning(false);
          setComparing(null);
        }
      }
    },
    [running, onDone, generation],
  );

  const judge = useCallback(
    async (run: RunRow, word: Judgment) => {
      if (!result || judgment || judging) return;
      setJudging(true);
      setError(null);
      try {
        await createInfluenceAssessment({
          memory_id: result.target?.id ?? null,
          original_run_id: run.id,
          ablation_run_id: result.runId,
          judgment: word,
          notes: judgmentNotes(result.target),
        });
        setJudgment(word);
      } catch (e) {
        setError(errorMessage(e));
      } finally {
        setJudging(false);
      }
    },
    [result, judgment, judging],
  );

  return { running, comparing, result, judgment, judging, error, start, judge };
}
