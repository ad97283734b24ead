// "Saved Memory": the capsule's durable memory items with filters and search, one item in an
// editor with its decision log and observed behaviour, conflict resolution and an injection preview.
import { Brain } from 'lucide-react';
import { useNavigate } from 'react-router';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { Badge } from '../memory/Badge';
import { ConflictPanel } from './ConflictPanel';
import { MemoryEditor } from './MemoryEditor';
import { MemoryFilterBar } from './MemoryFilterBar';
import { MemoryList } from './MemoryList';
import { MemoryWorkflowSummary } from './MemoryWorkflowSummary';
import { NewMemoryForm } from './NewMemoryForm';
import { lifecycleKey, statsFor } from './savedMemoryLogic';
import { useSavedMemoryState } from './useSavedMemoryState';

export default function SavedMemory() {
  const navigate = useNavigate();
  const state = useSavedMemoryState();
  const { counts, selected, editor, busy } = state;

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
              <Badge tone={counts.conflicts > 0 ? 'red' : 'grey'}>{`${counts.conflicts} conflicts`}</Badge>
              <Badge tone="blue">{`${counts.pending} pending proposals`}</Badge>
            </span>
          }
          actions={
            <>
              <Button
                variant="secondary"
                aria-pressed={state.showFilters}
                onClick={() => state.setShowFilters((v) => !v)}
              >
                {state.filtered ? 'Filters active' : 'Filters'}
              </Button>
              <Button onClick={() => state.setCreateOpen((v) => !v)}>{state.createOpen ? 'Close' : 'Create'}</Button>
            </>
          }
        />
        <ImprovementLifecycleBar refreshKey={lifecycleKey(state.health)} />
      </CollapsibleRegion>

      {state.error && (
        <StatusBanner tone="error">
          <span className="flex flex-wrap items-center justify-between gap-2">
            <span>{state.error}</span>
            <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => void state.load()}>
              Retry
            </Button>
          </span>
        </StatusBanner>
      )}
      {state.success && (
        <StatusBanner tone="success">
          <span className="flex flex-wrap items-center justify-between gap-2">
            <span>{state.success}</span>
            <span className="flex gap-2">
              <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => navigate('/evals')}>
                Continue to Evals
              </Button>
              <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => state.setSuccess(null)}>
                Dismiss
              </Button>
            </span>
          </span>
        </StatusBanner>
      )}

      {state.createOpen && (
        <NewMemoryForm fields={state.newFields} onChange={state.patchNewFields} busy={busy} onCreate={state.create} />
      )}

      <MemoryWorkflowSummary counts={counts} selectedForInjection={state.checkResult?.selected_count ?? 0} />

      {state.conflicts.length > 0 && (
        <ConflictPanel
          conflicts={state.conflicts}
          groupIndex={state.groupIndex}
          onGroup={state.setGroupIndex}
          items={state.items}
          busy={busy}
          onFilterToKey={state.filterToConflict}
          onOpen={state.openConflict}
          onKeep={state.keep}
        />
      )}

      {state.showFilters && (
        <MemoryFilterBar
          search={state.search}
          onSearch={state.setSearch}
          filters={state.filters}
          onFilters={(patch) => state.setFilters((f) => ({ ...f, ...patch }))}
        />
      )}

      <div className="grid gap-4 lg:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
        <MemoryList
          loaded={state.items}
          shown={state.shown}
          loading={state.loading}
          filtered={state.filtered}
          selectedId={state.selectedId}
          onSelect={state.setSelectedId}
          onClearFilters={state.clearFilters}
          onCreate={() => state.setCreateOpen(true)}
          onReviewProposals={() => navigate('/proposals')}
        />
        <div className="min-w-0 rounded-lg border border-line bg-panel p-4">
          {selected && editor ? (
            <MemoryEditor
              item={selected}
              stats={statsFor(state.stats, selected.id)}
              editor={editor}
              onEditor={state.patchEditor}
              advancedOpen={state.advancedOpen}
              onAdvanced={state.setAdvancedOpen}
              busy={busy}
              onConfirm={() => void state.changeStatus('confirm')}
              onDeprecate={() => void state.changeStatus('deprecate')}
              onSave={() => void state.save()}
              decisions={state.decisions}
              decisionsLoading={state.decisionsLoading}
              check={state.check}
              onCheckFields={state.patchCheck}
              checkResult={state.checkResult}
              checking={state.checking}
              onCheck={() => void state.runCheck(state.check)}
              onTestInInjection={state.testInInjection}
              onSelectItem={state.setSelectedId}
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
