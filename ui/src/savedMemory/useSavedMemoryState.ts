// State of the Saved Memory page: the items under the filters with health and stats, the selected
// item in its editor with its decision log, the new-memory form, the injection check, and the
// handlers that change items. One busy flag and one error text serve them all; the loads are in
// savedMemoryLoads.ts.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import type { MemoryConflictExport } from '../lib/commands.gen';
import { confirmItem, createItem, deprecateItem, listDecisions, updateItem } from '../memory/memoryApi';
import { useGuardedCall } from '../lib/useGuardedCall';
import {
  ALL_FILTERS,
  checkQueryFor,
  conflictNote,
  createRequest,
  EMPTY_NEW_MEMORY,
  editorFromRow,
  filtersOrSearchActive,
  headerCounts,
  itemIdParam,
  searchItems,
  updateRequest,
  type CheckFields,
  type EditorFields,
  type MemoryFilters,
  type NewMemoryFields,
} from './savedMemoryLogic';
import { useDecisionLog, useInjectionCheck, useMemoryItems } from './savedMemoryLoads';

export function useSavedMemoryState() {
  const [params] = useSearchParams();
  const paramId = itemIdParam(params.get('itemId'));

  const [filters, setFilters] = useState<MemoryFilters>(ALL_FILTERS);
  const [search, setSearch] = useState('');
  const [showFilters, setShowFilters] = useState(false);
  const [selectedId, setSelectedId] = useState<number | null>(paramId);
  const [groupIndex, setGroupIndex] = useState(0);
  const [editor, setEditor] = useState<EditorFields | null>(null);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [createOpen, setCreateOpen] = useState(false);
  const [newFields, setNewFields] = useState<NewMemoryFields>(EMPTY_NEW_MEMORY);
  const { busy, error, setError, run } = useGuardedCall();
  const [success, setSuccess] = useState<string | null>(null);

  // After a failed save the reload must not overwrite what the user typed.
  const keepEditorFor = useRef<number | null>(null);
  const { items, health, stats, loading, load } = useMemoryItems(filters, paramId, setSelectedId, setError);
  const { check, setCheck, checkResult, checking, runCheck } = useInjectionCheck(setError);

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
  }, [selected, setCheck]);

  const { decisions, decisionsLoading } = useDecisionLog(selectedId, selected, setError);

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
