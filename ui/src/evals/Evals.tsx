// "Eval Workbench": keep eval cases, score logged runs against them and turn weak answers into
// correction work. Scored results count only against a frozen suite (see Quality Gates).
import { ClipboardCheck } from 'lucide-react';
import { useNavigate, useSearchParams } from 'react-router';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { CaseColumn } from './CaseColumn';
import { QualityGatesDialog } from './QualityGatesDialog';
import { RunColumn } from './RunColumn';
import { Scorecard } from './Scorecard';
import { useEvalWorkbench } from './useEvalWorkbench';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { RunDetailDrawer } from '../runs/RunDetailDrawer';

const GATES_PANEL = 'quality-gates';

export default function Evals() {
  const state = useEvalWorkbench();
  const { cases, results, activeSuite, summary, selectedCase, selectedRun, banner } = state;
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();

  const gatesOpen = params.get('panel') === GATES_PANEL;
  const openGates = () =>
    setParams((p) => {
      const next = new URLSearchParams(p);
      next.set('panel', GATES_PANEL);
      return next;
    });
  const closeGates = () =>
    setParams(
      (p) => {
        const next = new URLSearchParams(p);
        next.delete('panel');
        return next;
      },
      { replace: true },
    );

  const badges = [
    `${summary.count} results`,
    `${summary.passing} passing`,
    `avg ${summary.average.toFixed(2)}`,
    activeSuite ? 'versioned suite active' : 'suite not frozen',
  ];

  return (
    <div className="mx-auto max-w-7xl space-y-4 p-4">
      <CollapsibleRegion
        storageKey={STORAGE_KEYS.evalsTopControlsCollapsed}
        title="Eval controls"
        summary={badges.slice(0, 3).join(' · ')}
      >
        <PageHeader
          icon={ClipboardCheck}
          title="Eval Workbench"
          description="Score model runs, inspect provenance, and turn weak spots into improvement work."
          meta={
            <span className="flex flex-wrap gap-1.5">
              {badges.map((b) => (
                <span key={b} className="rounded-full border border-line bg-sunken px-2 py-0.5">
                  {b}
                </span>
              ))}
            </span>
          }
          actions={
            <>
              <Button variant="secondary" onClick={openGates}>
                Quality Gates
              </Button>
              <Button variant="secondary" disabled={state.runsLoading} onClick={() => void state.refreshRuns()}>
                {state.runsLoading ? 'Refreshing...' : 'Refresh Runs'}
              </Button>
            </>
          }
          compact
        />
        <ImprovementLifecycleBar refreshKey={`${results.length}:${activeSuite ?? ''}`} />
      </CollapsibleRegion>

      {banner && (
        <StatusBanner tone="success">
          <span>{banner.text}</span>
          <span className="ml-2 inline-flex gap-2">
            {banner.dataset && (
              <button type="button" className="font-medium underline" onClick={() => navigate('/dataset')}>
                Open Dataset
              </button>
            )}
            <button type="button" className="underline" onClick={() => state.setBanner(null)}>
              Dismiss
            </button>
          </span>
        </StatusBanner>
      )}
      {state.shownError && <StatusBanner tone="error">{state.shownError}</StatusBanner>}

      <div className="grid gap-4 lg:grid-cols-2 2xl:grid-cols-3">
        <section className="rounded-lg border border-line bg-panel p-3">
          <CollapsibleRegion
            storageKey={STORAGE_KEYS.evalsCaseEditorCollapsed}
            title="Eval case editor"
            summary={`${cases.length} cases`}
            defaultCollapsed
            embedded
          >
            <CaseColumn
              cases={cases}
              resultCounts={state.resultCounts}
              selectedId={state.selectedCaseId}
              editingId={state.editingId}
              draft={state.draft}
              filter={state.caseFilter}
              onFilter={state.setCaseFilter}
              onDraft={state.setDraft}
              onSelect={state.setSelectedCaseId}
              onSubmit={() => void state.submitCase()}
              onCancel={state.cancelEdit}
              onEdit={state.editCase}
              onDuplicate={(c) => void state.duplicateCase(c)}
              onRemove={(c) => void state.removeCase(c)}
            />
          </CollapsibleRegion>
        </section>
        <section className="rounded-lg border border-line bg-panel p-3">
          <RunColumn
            runs={state.runInfos}
            selected={selectedRun}
            filter={state.runFilter}
            onFilter={state.setRunFilter}
            onSelect={state.setSelectedRunId}
            onOpenRun={() => state.setDrawerOpen(true)}
          />
        </section>
        <section className="rounded-lg border border-line bg-panel p-3">
          <Scorecard
            evalCase={selectedCase}
            cases={cases}
            scores={state.scores}
            notes={state.notes}
            canSave={!!selectedCase && !!selectedRun && !!activeSuite}
            canCopy={!!selectedCase && !!selectedRun}
            suiteActive={!!activeSuite}
            results={results}
            corrected={state.corrected}
            onScore={state.setScore}
            onNotes={state.setNotes}
            onSave={state.saveResult}
            onCopy={() => void state.copyPrompt()}
            onCorrect={(r) => void state.createCorrection(r)}
            onRemoveResult={state.removeResult}
          />
        </section>
      </div>

      <RunDetailDrawer
        open={state.drawerOpen}
        runId={selectedRun?.run.id ?? null}
        onClose={() => state.setDrawerOpen(false)}
      />
      {gatesOpen && (
        <QualityGatesDialog
          onClose={closeGates}
          cases={cases}
          results={results}
          runs={state.runs}
          activeSuite={activeSuite}
          onSuiteActivated={state.activateSuite}
        />
      )}
    </div>
  );
}
