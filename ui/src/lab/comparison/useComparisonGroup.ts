// Loads a run group with its runs and keeps the two chosen sides, restoring pinned ones from web
// storage and writing every change back.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { GetRunGroupResult, RunRow } from '../../lib/commands.gen';
import { errorMessage } from '../../lib/errors';
import { getGroup, getRun } from '../../runs/runApi';
import { initialChoice, readPinEntry, writePinEntry, type PinEntry } from './comparisonView';

export interface ComparisonGroupState {
  status: 'loading' | 'loaded' | 'failed';
  group: GetRunGroupResult | null;
  runs: RunRow[];
  error: string | null;
  choice: PinEntry;
  setChoice: (change: Partial<PinEntry>) => void;
  refresh: () => void;
}

const NO_CHOICE: PinEntry = { leftRunId: null, rightRunId: null, leftPinned: false, rightPinned: false };

export function useComparisonGroup(groupId: number): ComparisonGroupState {
  const [status, setStatus] = useState<ComparisonGroupState['status']>('loading');
  const [group, setGroup] = useState<GetRunGroupResult | null>(null);
  const [runs, setRuns] = useState<RunRow[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [choice, setChoiceState] = useState<PinEntry>(NO_CHOICE);
  const latest = useRef(0);

  const refresh = useCallback(async () => {
    const load = ++latest.current;
    setStatus('loading');
    setError(null);
    try {
      const found = await getGroup(groupId);
      const fetched = found ? await Promise.all(found.items.map((item) => getRun(item.run_id))) : [];
      if (load !== latest.current) return;
      const present = fetched.filter((r): r is RunRow => r !== null);
      const chosen = initialChoice(
        present.map((r) => r.id),
        readPinEntry(groupId),
      );
      setGroup(found);
      setRuns(present);
      setChoiceState(chosen);
      writePinEntry(groupId, chosen);
      setStatus('loaded');
    } catch (e) {
      if (load !== latest.current) return;
      setGroup(null);
      setRuns([]);
      setChoiceState(NO_CHOICE);
      setError(errorMessage(e));
      setStatus('failed');
    }
  }, [groupId]);

  useEffect(() => {
    void refresh();
    return () => {
      latest.current++;
    };
  }, [refresh]);

  const setChoice = useCallback(
    (change: Partial<PinEntry>) =>
      setChoiceState((old) => {
        const next = { ...old, ...change };
        writePinEntry(groupId, next);
        return next;
      }),
    [groupId],
  );

  return { status, group, runs, error, choice, setChoice, refresh: () => void refresh() };
}
