// The loads of the Saved Memory page: the items under the filters with health and stats, the
// decision log of the selected item, and the injection check. Each reports its failure through the
// page's one error text.
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import type {
  BuildSavedMemoryInjectionResult,
  MemoryExplainabilityStatsRow,
  MemoryHealthExport,
  SavedMemoryDecisionRow,
  SavedMemoryItemRow,
} from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import { buildInjection, getExplainabilityStats, getHealth, listDecisions, listItems } from '../memory/memoryApi';
import { useLatestCall } from '../lib/useLatestCall';
import { loadControlSettings } from '../settings/controlSettings';
import { buildItemsRequest, injectionRequest, type CheckFields, type MemoryFilters } from './savedMemoryLogic';

type SetError = (error: string | null) => void;

// The items, health and stats, again whenever the filters change. A load keeps the item named in
// the address selected, and drops a selection the list no longer holds; it resolves whether it
// succeeded.
export function useMemoryItems(
  filters: MemoryFilters,
  paramId: number | null,
  setSelectedId: Dispatch<SetStateAction<number | null>>,
  setError: SetError,
) {
  const [items, setItems] = useState<SavedMemoryItemRow[]>([]);
  const [health, setHealth] = useState<MemoryHealthExport | null>(null);
  const [stats, setStats] = useState<MemoryExplainabilityStatsRow[]>([]);
  const [loading, setLoading] = useState(false);
  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const paramRef = useRef(paramId);
  paramRef.current = paramId;
  const loadSeq = useLatestCall();

  const load = useCallback(async (): Promise<boolean> => {
    const seq = loadSeq.start();
    setLoading(true);
    setError(null);
    try {
      const [list, h, s] = await Promise.all([
        listItems(buildItemsRequest(filtersRef.current)),
        getHealth(),
        getExplainabilityStats(),
      ]);
      if (!seq()) return true;
      setItems(list);
      setHealth(h);
      setStats(s);
      const named = paramRef.current;
      if (named !== null && list.some((i) => i.id === named)) setSelectedId(named);
      else setSelectedId((id) => (id !== null && !list.some((i) => i.id === id) ? null : id));
      return true;
    } catch (e) {
      if (seq()) setError(errorMessage(e));
      return false;
    } finally {
      if (seq()) setLoading(false);
    }
  }, [setError, loadSeq, setSelectedId]);

  useEffect(() => {
    void load();
  }, [filters, load]);

  return { items, health, stats, loading, load };
}

// The decision log of the selected item, read again when the item changes.
export function useDecisionLog(selectedId: number | null, selected: SavedMemoryItemRow | null, setError: SetError) {
  const [decisions, setDecisions] = useState<SavedMemoryDecisionRow[]>([]);
  const [decisionsLoading, setDecisionsLoading] = useState(false);
  useEffect(() => {
    if (selectedId === null) {
      setDecisions([]);
      return;
    }
    let current = true;
    setDecisionsLoading(true);
    // An answer for an item that is no longer selected is dropped.
    listDecisions({ item_id: selectedId, limit: 50, offset: 0 })
      .then(
        (rows) => {
          if (current) setDecisions(rows);
        },
        (e: unknown) => {
          if (current) setError(errorMessage(e));
        },
      )
      .finally(() => {
        if (current) setDecisionsLoading(false);
      });
    return () => {
      current = false;
    };
  }, [selectedId, selected?.updated_at, selected?.status, selected?.last_confirmed_at, setError]);
  return { decisions, decisionsLoading };
}

// What saved memory a chat in the given project and thread would be given, within the settings' limits.
export function useInjectionCheck(setError: SetError) {
  const [check, setCheck] = useState<CheckFields>({ projectId: '', threadId: '', query: '' });
  const [checkResult, setCheckResult] = useState<BuildSavedMemoryInjectionResult | null>(null);
  const [checking, setChecking] = useState(false);

  const runCheck = async (fields: CheckFields) => {
    setChecking(true);
    setError(null);
    try {
      const { contextPack } = loadControlSettings();
      setCheckResult(
        await buildInjection(
          injectionRequest(fields, {
            maxItems: contextPack.maxSavedMemories,
            maxChars: contextPack.maxSavedMemoryChars,
          }),
        ),
      );
    } catch (e) {
      setCheckResult(null);
      setError(errorMessage(e));
    } finally {
      setChecking(false);
    }
  };

  return { check, setCheck, checkResult, checking, runCheck };
}
