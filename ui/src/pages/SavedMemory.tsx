// "Saved Memory": the capsule's durable memory items with filters and search, one item in an
// editor with its decision log and observed behaviour, conflict resolution and an injection preview.
import { Brain } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { PageHeader } from '../components/PageHeader';
import { SearchInput } from '../components/SearchInput';
import { StatusBanner } from '../components/StatusBanner';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { errorMessage } from '../lib/errors';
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
} from '../lib/memoryApi';
import type {
  BuildSavedMemoryInjectionResult,
  MemoryConflictExport,
  MemoryExplainabilityStatsRow,
  MemoryHealthExport,
  SavedMemoryDecisionRow,
  SavedMemoryItemRow,
} from '../lib/memoryRecords';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { Badge } from '../memory/Badge';
import { fieldClasses } from '../memory/formParts';
import { loadControlSettings } from '../settings/controlSettings';
import { ConflictPanel } from './savedMemory/ConflictPanel';
import { MemoryEditor } from './savedMemory/MemoryEditor';
import { MemoryList } from './savedMemory/MemoryList';
import { NewMemoryForm } from './savedMemory/NewMemoryForm';
import {
  ALL_FILTERS,
  buildItemsRequest,
  checkQueryFor,
  createRequest,
  EMPTY_NEW_MEMORY,
  editorFromRow,
  filtersOrSearchActive,
  headerCounts,
  injectionRequest,
  ITEM_SCOPES,
  ITEM_TYPES,
  itemIdParam,
  lifecycleKey,
  plural,
  searchItems,
  statsFor,
  updateRequest,
  type CheckFields,
  type EditorFields,
  type MemoryFilters,
  type NewMemoryFields,
} from './savedMemory/savedMemoryLogic';

function FilterSelect({ label, value, options, onChange }: { label: string; value: string; options: string[]; onChange: (v: string) => void }) {
  return (
    <select aria-label={`${label} filter`} className={fieldClasses} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="all">{`${label}: all`}</option>
      {options.map((o) => (
        <option key={o} value={o}>
          {o}
        </option>
      ))}
    </select>
  );
}

export default function SavedMemory() {
  const navigate = useNavigate();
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
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [checking, setChecking] = useState(false);

  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const paramRef = useRef(paramId);
  paramRef.current = paramId;
  const loadSeq = useRef(0);
  // After a failed save the reload must not overwrite what the user typed.
  const keepEditorFor = useRef<number | null>(null);

  const load = useCallback(async (): Promise<boolean> => {
    const seq = ++loadSeq.current;
    setLoading(true);
    setError(null);
    try {
      const [list, h, s] = await Promise.all([listItems(buildItemsRequest(filtersRef.current)), getHealth(), getExplainabilityStats()]);
      if (seq !== loadSeq.current) return true;
      setItems(list);
      setHealth(h);
      setStats(s);
      const named = paramRef.current;
      if (named !== null && list.some((i) => i.id === named)) setSelectedId(named);
      else setSelectedId((id) => (id !== null && !list.some((i) => i.id === id) ? null : id));
      return true;
    } catch (e) {
      if (seq === loadSeq.current) setError(errorMessage(e));
      return false;
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [filters, load]);

  // An item named in the address is shown whatever the filters were.
  useEffect(() => {
    if (paramId === null) return;
    setFilters((f) => (f.scope === 'all' && f.type === 'all' && f.status === 'all' && f.pin === 'all' ? f : ALL_FILTERS));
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
  }, [selectedId, selected?.updated_at, selected?.status, selected?.last_confirmed_at]);

  const conflicts = health?.conflicts ?? [];
  useEffect(() => {
    if (groupIndex >= conflicts.length && groupIndex !== 0) setGroupIndex(0);
  }, [conflicts.length, groupIndex]);

  const runAction = async (step: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await step();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const create = () =>
    runAction(async () => {
      let id: number;
      try {
        id = await createItem(createRequest(newFields));
      } catch (e) {
        // The form keeps what was typed; the page shows what is stored.
        await load();
        throw e;
      }
      await load();
      setSelectedId(id);
      setCreateOpen(false);
      setSuccess(`Memory #${id} created and available to context selection.`);
      setNewFields((f) => ({ ...f, key: '', value: '', confidence: '', scopeId: '', sourceId: '', tags: '', pinned: false }));
    });

  const save = () => {
    if (!selected || !editor) return;
    const id = selected.id;
    return runAction(async () => {
      try {
        await updateItem(id, updateRequest(editor));
      } catch (e) {
        keepEditorFor.current = id;
        if (!(await load())) keepEditorFor.current = null;
        throw e;
      }
      await load();
      setSuccess(`Memory #${id} updated.`);
    });
  };

  const changeStatus = (kind: 'confirm' | 'deprecate') => {
    if (!selected) return;
    const id = selected.id;
    return runAction(async () => {
      if (kind === 'confirm') await confirmItem(id);
      else await deprecateItem(id);
      await load();
      setSuccess(kind === 'confirm' ? `Memory #${id} confirmed.` : `Memory #${id} deprecated and excluded from future context.`);
    });
  };

  const keep = (id: number) =>
    runAction(async () => {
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
        await buildInjection(injectionRequest(fields, { maxItems: contextPack.maxSavedMemories, maxChars: contextPack.maxSavedMemoryChars })),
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
  const counts = headerCounts(health, items);
  const filtered = filtersOrSearchActive(filters, search);
  const selectedForInjection = checkResult?.selected_count ?? 0;

  return (
    <div className="mx-auto max-w-7xl space-y-4 p-4 sm:p-6">
      <CollapsibleRegion
        storageKey={STORAGE_KEYS.savedMemoryTopControlsCollapsed}
        title="Memory controls"
        summary={`${counts.active} active · ${counts.conflicts} conflicts · ${counts.pending} pending`}
      >
        <PageHeader
          compact
          icon={Brain}
          title="Saved Memory"
          description="Durable, review-first memory for model context and exports."
          meta={
            <span className="flex flex-wrap gap-1.5">
              <Badge tone="green">{`${counts.active} active`}</Badge>
              <Badge tone="amber">{`${counts.deprecated} deprecated`}</Badge>
              <Badge tone="red">{`${counts.conflicts} conflicts`}</Badge>
              <Badge tone="blue">{`${counts.pending} pending proposals`}</Badge>
            </span>
          }
          actions={
            <>
              <Button variant="secondary" aria-pressed={showFilters} onClick={() => setShowFilters((v) => !v)}>
                {filtered ? 'Filters active' : 'Filters'}
              </Button>
              <Button onClick={() => setCreateOpen((v) => !v)}>{createOpen ? 'Close' : 'Create'}</Button>
            </>
          }
        />
        <ImprovementLifecycleBar refreshKey={lifecycleKey(health)} />
      </CollapsibleRegion>

      {error && (
        <StatusBanner tone="error">
          <span className="flex flex-wrap items-center justify-between gap-2">
            <span>{error}</span>
            <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => void load()}>
              Retry
            </Button>
          </span>
        </StatusBanner>
      )}
      {success && (
        <StatusBanner tone="success">
          <span className="flex flex-wrap items-center justify-between gap-2">
            <span>{success}</span>
            <span className="flex gap-2">
              <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => navigate('/evals')}>
                Continue to Evals
              </Button>
              <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => setSuccess(null)}>
                Dismiss
              </Button>
            </span>
          </span>
        </StatusBanner>
      )}

      {createOpen && (
        <NewMemoryForm fields={newFields} onChange={(patch) => setNewFields((f) => ({ ...f, ...patch }))} busy={busy} onCreate={create} />
      )}

      <CollapsibleRegion
        storageKey={STORAGE_KEYS.savedMemoryWorkflowSummaryCollapsed}
        title="Memory workflow summary"
        summary={`${counts.pending} pending · ${selectedForInjection} selected for injection`}
        defaultCollapsed
      >
        <ol className="grid gap-2 sm:grid-cols-4">
          {[
            ['Capture', 'library, project, lab'],
            ['Review', `${counts.pending} pending`],
            ['Save', `${counts.active} active`],
            ['Inject', `${selectedForInjection} selected`],
          ].map(([title, line], i) => (
            <li key={title} className="rounded-md border border-line bg-sunken p-2">
              <p className="text-sm font-medium text-fg">{`${i + 1}. ${title}`}</p>
              <p className="text-xs text-muted">{line}</p>
            </li>
          ))}
        </ol>
        {(counts.conflicts > 0 || counts.oldUnconfirmed > 0) && (
          <p className="mt-2 flex flex-wrap gap-3 text-xs text-warning">
            {counts.conflicts > 0 && <span>{`Resolve ${plural(counts.conflicts, 'conflict')}`}</span>}
            {counts.oldUnconfirmed > 0 && <span>{`${counts.oldUnconfirmed} need confirmation`}</span>}
          </p>
        )}
      </CollapsibleRegion>

      {conflicts.length > 0 && (
        <ConflictPanel
          conflicts={conflicts}
          groupIndex={groupIndex}
          onGroup={setGroupIndex}
          items={items}
          busy={busy}
          onFilterToKey={(group) => {
            setFilters((f) => ({ ...f, status: 'active' }));
            setSearch(group.key);
          }}
          onOpen={openConflict}
          onKeep={keep}
        />
      )}

      {showFilters && (
        <div className="grid gap-2 sm:grid-cols-5">
          <div className="sm:col-span-5 lg:col-span-1">
            <SearchInput label="search memory" placeholder="search memory" value={search} onChange={setSearch} onClear={() => setSearch('')} />
          </div>
          <FilterSelect label="scope" value={filters.scope} options={ITEM_SCOPES} onChange={(scope) => setFilters((f) => ({ ...f, scope }))} />
          <FilterSelect label="type" value={filters.type} options={ITEM_TYPES} onChange={(type) => setFilters((f) => ({ ...f, type }))} />
          <FilterSelect label="status" value={filters.status} options={['active', 'deprecated']} onChange={(status) => setFilters((f) => ({ ...f, status }))} />
          <FilterSelect label="pin" value={filters.pin} options={['pinned', 'unpinned']} onChange={(pin) => setFilters((f) => ({ ...f, pin }))} />
        </div>
      )}

      <div className="grid gap-4 lg:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
        <MemoryList
          loaded={items}
          shown={shown}
          loading={loading}
          filtered={filtered}
          selectedId={selectedId}
          onSelect={setSelectedId}
          onClearFilters={clearFilters}
          onCreate={() => setCreateOpen(true)}
          onReviewProposals={() => navigate('/proposals')}
        />
        <div className="min-w-0 rounded-lg border border-line bg-panel p-4">
          {selected && editor ? (
            <MemoryEditor
              item={selected}
              stats={statsFor(stats, selected.id)}
              editor={editor}
              onEditor={(patch) => setEditor((e) => (e ? { ...e, ...patch } : e))}
              advancedOpen={advancedOpen}
              onAdvanced={setAdvancedOpen}
              busy={busy}
              onConfirm={() => void changeStatus('confirm')}
              onDeprecate={() => void changeStatus('deprecate')}
              onSave={() => void save()}
              decisions={decisions}
              decisionsLoading={decisionsLoading}
              check={check}
              onCheckFields={(patch) => setCheck((c) => ({ ...c, ...patch }))}
              checkResult={checkResult}
              checking={checking}
              onCheck={() => void runCheck(check)}
              onTestInInjection={testInInjection}
              onSelectItem={setSelectedId}
              onReviewProposals={() => navigate('/proposals')}
            />
          ) : (
            <p className="text-sm text-muted">Select a saved memory card.</p>
          )}
        </div>
      </div>
    </div>
  );
}
