// State of the Saved Memory page: the items under the filters with health and stats, the selected
// item in its editor with its decision log, the new-memory form, the injection check, and the
// handlers that change items. One busy flag and one error text serve them all.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import { errorMessage } from '../../lib/errors';
import {
  buildInjection,
  confirmItem,
  createItem,
  deprecateItem,
  getExplainabilityStats,
  getHealth,
  listDecisions,
  listItems,
  updateItem,
} from '../../lib/memoryApi';
import type {
  BuildSavedMemoryInjectionResult,
  MemoryConflictExport,
  MemoryExplainabilityStatsRow,
  MemoryHealthExport,
  SavedMemoryDecisionRow,
  SavedMemoryItemRow,
} from '../../lib/memoryRecords';
import { useGuardedCall } from '../../lib/useGuardedCall';
import { loadControlSettings } from '../../settings/controlSettings';
import {
  ALL_FILTERS,
  buildItemsRequest,
  checkQueryFor,
  conflictNote,
  createRequest,
  EMPTY_NEW_MEMORY,
  editorFromRow,
  filtersOrSearchActive,
  headerCounts,
  injectionRequest,
  itemIdParam,
  searchItems,
  updateRequest,
  type CheckFields,
  type EditorFields,
  type MemoryFilters,
  type NewMemoryFields,
} from './savedMemoryLogic';
import { useLatestCall } from '../../lib/useLatestCall';

export function useSavedMemoryState() {
  const [params] = useSearchParams();
  const paramId = itemIdParam(params.get('itemId'));

  const [items, setItems] = useState<SavedMemoryItemRow[]>([]);
  const [health, setHealth] = useState<MemoryHealthExport | null>(null);
  const [stats, setStats] = useState<MemoryExplainabilityStatsRow[]>([]);
  const [filters, setFilters] = useState<MemoryFilters>(ALL_FILTERS);
  const [search, setSearch] = useState('');
  const [showFilters, setShowFilters] = useState(false);
  const [selectedId, setSelectedId] = useState<number | null>(paramId);
  const [decisions, setDecisions] = useState<SavedMemoryDecisionRow[]>([]);
  const [decisionsLoading, setDecisionsLoading] = useState(false);
  const [groupIndex, setGroupIndex] = useState(0);
  const [editor, setEditor] = useState<EditorFields | null>(null);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const [newFields, setNewFields] = useState<NewMemoryFields>(EMPTY_NEW_MEMORY);
  const [check, setCheck] = useState<CheckFields>({ projectId: '', threadId: '', query: '' });
  const [checkResult, setCheckResult] = useState<BuildSavedMemoryInjectionResult | null>(null);
  const { busy, error, setError, run } = useGuardedCall();
  const [success, setSuccess] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [checking, setChecking] = useState(false);

  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const paramRef = useRef(paramId);
  paramRef.current = paramId;
  const loadSeq = useLatestCall();
  // After a failed save the reload must not overwrite what the user typed.
  const keepEditorFor = useRef<number | null>(null);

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
  }, [setError, loadSeq]);

  useEffect(() => {
    void load();
  }, [filters, load]);

  // An item named in the address is shown whatever the filters were.
  useEffect(() => {
    if (paramId === null) return;
    setFilters((f) =>
      f.scope === 'all' && f.type === 'all' && f.status === 'all' && f.pin === 'all' ? f : ALL_FILTERS,
    );
    setSelectedId(paramId);
  }, [paramId]);

  const selected = useMemo(() => items.find((i) => i.id === selectedId) ?? null, [items, selectedId]);

  useEffect(() => {
    if (!selected) {
      setEditor(null);
      return;
    }
    if (keepEditorFor.current === selected.id) {
      keepEditorFor.current = null;
      return;
    }
    setEditor(editorFromRow(selected));
    setAdvancedOpen(false);
    setCheck((c) => (c.query === '' ? { ...c, query: checkQueryFor(selected) } : c));
  }, [selected]);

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

  const conflicts = health?.conflicts ?? [];
  useEffect(() => {
    if (groupIndex >= conflicts.length && groupIndex !== 0) setGroupIndex(0);
  }, [conflicts.length, groupIndex]);

  // A write that deprecated other items says so; the write itself has succeeded either way.
  const conflictsOf = async (id: number) => {
    try {
      return conflictNote((await listDecisions({ item_id: id, limit: 1, offset: 0 }))[0]);
    } catch {
      return '';
    }
  };

  const create = () =>
    run(async () => {
      let id: number;
      try {
        id = await createItem(createRequest(newFields));
      } catch (e) {
        // The form keeps what was typed; the page shows what is stored.
        await load();
        throw e;
      }
      const note = await conflictsOf(id);
      await load();
      setSelectedId(id);
      setCreateOpen(false);
      setSuccess(`Memory #${id} created and available to context selection.${note}`);
      setNewFields((f) => ({
        ...f,
        key: '',
        value: '',
        confidence: '',
        scopeId: '',
        sourceId: '',
        tags: '',
        pinned: false,
      }));
    });

  const save = () => {
    if (!selected || !editor) return;
    const id = selected.id;
    return run(async () => {
      try {
        await updateItem(id, updateRequest(editor));
      } catch (e) {
        keepEditorFor.current = id;
        if (!(await load())) keepEditorFor.current = null;
        throw e;
      }
      const note = await conflictsOf(id);
      await load();
      setSuccess(`Memory #${id} updated.${note}`);
    });
  };

  const changeStatus = (kind: 'confirm' | 'deprecate') => {
    if (!selected) return;
    const id = selected.id;
    return run(async () => {
      if (kind === 'confirm') await confirmItem(id);
      else await deprecateItem(id);
      const note = kind === 'confirm' ? await conflictsOf(id) : '';
      await load();
      setSuccess(
        kind === 'confirm'
          ? `Memory #${id} confirmed.${note}`
          : `Memory #${id} deprecated and excluded from future context.`,
      );
    });
  };

  const keep = (id: number) =>
    run(async () => {
      await confirmItem(id);
      await load();
      setSelectedId(id);
      setSuccess(`Conflict resolved with memory #${id} as the active item.`);
    });

  const openConflict = (group: MemoryConflictExport, id: number) => {
    setFilters({ scope: 'all', type: 'all', status: 'active', pin: 'all' });
    setSearch(group.key);
    setSelectedId(id);
  };

  const filterToConflict = (group: MemoryConflictExport) => {
    setFilters((f) => ({ ...f, status: 'active' }));
    setSearch(group.key);
  };

  const clearFilters = () => {
    setSearch('');
    setFilters(ALL_FILTERS);
  };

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

  const testInInjection = () => {
    if (!selected) return;
    const fields = { ...check, query: checkQueryFor(selected) };
    setCheck(fields);
    void runCheck(fields);
  };

  const shown = useMemo(() => searchItems(items, search), [items, search]);

  return {
    items,
    shown,
    health,
    counts: headerCounts(health, items),
    stats,
    conflicts,
    filters,
    setFilters,
    filtered: filtersOrSearchActive(filters, search),
    search,
    setSearch,
    showFilters,
    setShowFilters,
    clearFilters,
    loading,
    load,
    selectedId,
    setSelectedId,
    selected,
    decisions,
    decisionsLoading,
    groupIndex,
    setGroupIndex,
    editor,
    patchEditor: (patch: Partial<EditorFields>) => setEditor((e) => (e ? { ...e, ...patch } : e)),
    advancedOpen,
    setAdvancedOpen,
    createOpen,
    setCreateOpen,
    newFields,
    patchNewFields: (patch: Partial<NewMemoryFields>) => setNewFields((f) => ({ ...f, ...patch })),
    check,
    patchCheck: (patch: Partial<CheckFields>) => setCheck((c) => ({ ...c, ...patch })),
    checkResult,
    checking,
    runCheck,
    testInInjection,
    busy,
    error,
    success,
    setSuccess,
    create,
    save,
    changeStatus,
    keep,
    openConflict,
    filterToConflict,
  };
}
