// The builder's decisions and edits, kept in the capsule's training state and saved a short pause
// after the last change. Values of earlier versions move in from web storage once.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { readStoredText, removeStoredItem } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import type { DatasetDecisions, DatasetOverrides } from './datasetTypes';
import { legacyDecisions, legacyOverrides, readStoredDecisions, readStoredOverrides } from './workingState';

export const DATASET_STATE_KEYS = { decisions: 'dataset_decisions', overrides: 'dataset_overrides' } as const;
export const SAVE_PAUSE_MS = 350;

type Part = 'decisions' | 'overrides';
type Updater<T> = (value: T) => T;
const SAVE_FAILED: Record<Part, string> = {
  decisions: 'Could not save dataset decisions',
  overrides: 'Could not save dataset edits',
};

const readLegacy = () => ({
  decisions: legacyDecisions(readStoredText(STORAGE_KEYS.legacyDatasetBuilderDecisions)),
  overrides: legacyOverrides(readStoredText(STORAGE_KEYS.legacyDatasetBuilderOverrides)),
});

export function useDatasetWorkingState() {
  const [decisions, setDecisions] = useState<DatasetDecisions>(() => readLegacy().decisions);
  const [overrides, setOverrides] = useState<DatasetOverrides>(() => readLegacy().overrides);
  const [loaded, setLoaded] = useState(false);
  const [notices, setNotices] = useState<string[]>([]);
  const [errors, setErrors] = useState<Partial<Record<Part | 'load', string>>>({});
  // A stored value that could not be used is not autosaved over until the user changes that part.
  const held = useRef<Record<Part, boolean>>({ decisions: false, overrides: false });
  // Changes made before the capsule's values arrived, replayed onto them so none is lost.
  const early = useRef<{ decisions: Updater<DatasetDecisions>[]; overrides: Updater<DatasetOverrides>[] } | null>({
    decisions: [],
    overrides: [],
  });
  const alive = useRef(true);

  const save = useCallback(async (part: Part, value: DatasetDecisions | DatasetOverrides) => {
    try {
      await ImproveLifecycle.saveState(DATASET_STATE_KEYS[part], value);
      if (alive.current) setErrors(({ [part]: _gone, ...rest }) => rest);
    } catch (e) {
      if (alive.current) setErrors((all) => ({ ...all, [part]: `${SAVE_FAILED[part]}: ${errorMessage(e)}` }));
      throw e;
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    (async () => {
      let rows;
      try {
        rows = await Promise.all([
          ImproveLifecycle.getStateRow(DATASET_STATE_KEYS.decisions),
          ImproveLifecycle.getStateRow(DATASET_STATE_KEYS.overrides),
        ]);
      } catch (e) {
        if (!alive.current) return;
        // The values on screen stay in use and are saved as any others; web storage keeps its
        // copy until a read of the capsule succeeds.
        early.current = null;
        setErrors({ load: `Could not load capsule training state: ${errorMessage(e)}` });
        setLoaded(true);
        return;
      }
      if (!alive.current) return;
      const [decisionRow, overrideRow] = rows;
      const legacy = readLegacy();
      const readDecisions = decisionRow
        ? readStoredDecisions(decisionRow.value_json)
        : { value: legacy.decisions, notice: null };
      const readOverrides = overrideRow
        ? readStoredOverrides(overrideRow.value_json)
        : { value: legacy.overrides, notice: null };
      const moves: Promise<void>[] = [];
      if (!decisionRow && Object.keys(legacy.decisions).length > 0) moves.push(save('decisions', legacy.decisions));
      if (!overrideRow && Object.keys(legacy.overrides).length > 0) moves.push(save('overrides', legacy.overrides));
      await Promise.allSettled(moves);
      if (!alive.current) return;
      // A move that failed is retried by the save that follows loading, from the values in use.
      removeStoredItem(STORAGE_KEYS.legacyDatasetBuilderDecisions);
      removeStoredItem(STORAGE_KEYS.legacyDatasetBuilderOverrides);
      const before = early.current ?? { decisions: [], overrides: [] };
      early.current = null;
      held.current = {
        decisions: readDecisions.notice !== null && before.decisions.length === 0,
        overrides: readOverrides.notice !== null && before.overrides.length === 0,
      };
      setNotices([readDecisions.notice, readOverrides.notice].filter((n): n is string => n !== null));
      setDecisions(before.decisions.reduce((value, update) => update(value), readDecisions.value));
      setOverrides(before.overrides.reduce((value, update) => update(value), readOverrides.value));
      setLoaded(true);
    })();
    return () => {
      alive.current = false;
    };
  }, [save]);

  // Saves each part a pause after its last change, and once after loading; leaving drops a wait.
  useEffect(() => {
    if (!loaded || held.current.decisions) return;
    const timer = setTimeout(() => void save('decisions', decisions).catch(() => {}), SAVE_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [loaded, decisions, save]);

  useEffect(() => {
    if (!loaded || held.current.overrides) return;
    const timer = setTimeout(() => void save('overrides', overrides).catch(() => {}), SAVE_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [loaded, overrides, save]);

  const changeDecisions = useCallback((update: Updater<DatasetDecisions>) => {
    early.current?.decisions.push(update);
    setDecisions((was) => {
      const next = update(was);
      if (next !== was) held.current.decisions = false;
      return next;
    });
  }, []);

  const changeOverrides = useCallback((update: Updater<DatasetOverrides>) => {
    early.current?.overrides.push(update);
    setOverrides((was) => {
      const next = update(was);
      if (next !== was) held.current.overrides = false;
      return next;
    });
  }, []);

  // Both parts at once, for an export, so that the capsule holds what the release was made from.
  const saveNow = useCallback(async (values: { decisions: DatasetDecisions; overrides: DatasetOverrides }) => {
    const parts: Part[] = ['decisions', 'overrides'];
    // The export reports its own failure; the autosave messages are for the autosave.
    await Promise.all(parts.map((p) => ImproveLifecycle.saveState(DATASET_STATE_KEYS[p], values[p])));
    held.current = { decisions: false, overrides: false };
  }, []);

  const stateErrors = [errors.load, errors.decisions, errors.overrides].filter((e): e is string => !!e);
  return { decisions, overrides, loaded, notices, stateErrors, changeDecisions, changeOverrides, saveNow };
}
