// The page's eval cases, results and active suite, kept in the capsule's training state.
// Older versions kept cases and results in web storage: those are read as a fallback and
// removed only once the capsule holds the lists.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { readStoredJson, removeStoredItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { useMountedRef } from '../lib/useMountedRef';
import { migrateCases, migrateResults, startingCases, type EvalCase, type EvalResult } from './evalModel';

export const EVAL_STATE_KEYS = {
  cases: 'eval_cases',
  results: 'eval_results',
  activeSuite: 'active_eval_suite',
} as const;

const legacyList = <T>(key: string): T[] | null => {
  const value = readStoredJson<unknown>(key);
  return Array.isArray(value) ? (value as T[]) : null;
};

const fallbackCases = () => migrateCases(legacyList<EvalCase>(STORAGE_KEYS.legacyEvalCases) ?? startingCases());
const fallbackResults = () => migrateResults(legacyList<EvalResult>(STORAGE_KEYS.legacyEvalResults) ?? []);

export function useEvalState() {
  const [cases, setCases] = useState<EvalCase[]>(fallbackCases);
  const [results, setResults] = useState<EvalResult[]>(fallbackResults);
  const [activeSuite, setActiveSuite] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const alive = useMountedRef();

  useEffect(() => {
    (async () => {
      try {
        const [storedCases, storedResults, storedSuite] = await Promise.all([
          ImproveLifecycle.getState<EvalCase[]>(EVAL_STATE_KEYS.cases),
          ImproveLifecycle.getState<EvalResult[]>(EVAL_STATE_KEYS.results),
          ImproveLifecycle.getState<string>(EVAL_STATE_KEYS.activeSuite),
        ]);
        if (!alive.current) return;
        const nextCases = migrateCases(Array.isArray(storedCases) ? storedCases : fallbackCases());
        const nextResults = migrateResults(Array.isArray(storedResults) ? storedResults : fallbackResults());
        // Legacy lists leave web storage only after the capsule has them.
        const writes: Promise<unknown>[] = [];
        if (storedCases === null) writes.push(ImproveLifecycle.saveState(EVAL_STATE_KEYS.cases, nextCases));
        if (storedResults === null) writes.push(ImproveLifecycle.saveState(EVAL_STATE_KEYS.results, nextResults));
        if (storedSuite === null) writes.push(ImproveLifecycle.saveState(EVAL_STATE_KEYS.activeSuite, null));
        await Promise.all(writes);
        if (!alive.current) return;
        removeStoredItem(STORAGE_KEYS.legacyEvalCases);
        removeStoredItem(STORAGE_KEYS.legacyEvalResults);
        setCases(nextCases);
        setResults(nextResults);
        setActiveSuite(typeof storedSuite === 'string' ? storedSuite : null);
        setLoaded(true);
      } catch (e) {
        if (alive.current) setLoadError(`Could not load capsule eval state: ${errorMessage(e)}`);
      }
    })();
  }, [alive]);

  useEffect(() => {
    if (!loaded) return;
    ImproveLifecycle.saveState(EVAL_STATE_KEYS.cases, cases).catch((e) => {
      if (alive.current) setSaveError(`Could not save eval cases: ${errorMessage(e)}`);
    });
  }, [loaded, cases]);

  useEffect(() => {
    if (!loaded) return;
    ImproveLifecycle.saveState(EVAL_STATE_KEYS.results, results).catch((e) => {
      if (alive.current) setSaveError(`Could not save eval results: ${errorMessage(e)}`);
    });
  }, [loaded, results]);

  // Sets the active suite in the capsule and then in the page; nothing is written before loading.
  const storeActiveSuite = useCallback(
    async (id: string | null) => {
      if (loaded) await ImproveLifecycle.saveState(EVAL_STATE_KEYS.activeSuite, id);
      if (alive.current) setActiveSuite(id);
    },
    [loaded, alive],
  );

  return {
    cases,
    setCases,
    results,
    setResults,
    activeSuite,
    setActiveSuite,
    storeActiveSuite,
    loaded,
    loadError,
    saveError,
    setSaveError,
  };
}
