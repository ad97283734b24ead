// Everything the candidates are built from, loaded together and applied only when all of it has
// arrived; a failure keeps the lists already on screen.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { TrainingStateRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { listItems, listProposals } from '../memory/memoryApi';
import { listRuns } from '../runs/runApi';
import { readStoredText } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { EMPTY_SOURCES, type DatasetSources } from './candidates';
import { legacyList, readStoredList, type StoredRead } from './workingState';

function evalList(
  row: TrainingStateRow | null,
  legacyKey: string,
  what: string,
): StoredRead<Record<string, unknown>[]> {
  if (row) return readStoredList(row.value_json, what);
  return { value: legacyList(readStoredText(legacyKey)), notice: null };
}

export function useDatasetSources() {
  const [sources, setSources] = useState<DatasetSources>(EMPTY_SOURCES);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [notices, setNotices] = useState<string[]>([]);
  const alive = useRef(true);
  const latest = useRef(0);

  const load = useCallback(async () => {
    const ticket = ++latest.current;
    setLoading(true);
    setError(null);
    try {
      const [items, proposals, runs, caseRow, resultRow, corrections] = await Promise.all([
        listItems({ limit: 1000, offset: 0 }),
        listProposals({ limit: 1000, offset: 0 }),
        listRuns({ limit: 500, offset: 0 }),
        ImproveLifecycle.getStateRow('eval_cases'),
        ImproveLifecycle.getStateRow('eval_results'),
        ImproveLifecycle.listEvalCorrections(),
      ]);
      if (!alive.current || ticket !== latest.current) return;
      const cases = evalList(caseRow, STORAGE_KEYS.legacyEvalCases, 'eval cases');
      const results = evalList(resultRow, STORAGE_KEYS.legacyEvalResults, 'eval results');
      setSources({ items, proposals, runs, evalCases: cases.value, evalResults: results.value, corrections });
      setNotices([cases.notice, results.notice].filter((n): n is string => n !== null));
    } catch (e) {
      if (alive.current && ticket === latest.current) setError(errorMessage(e));
    } finally {
      if (alive.current && ticket === latest.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  return { sources, loading, error, notices, load };
}
