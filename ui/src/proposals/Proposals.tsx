// "Proposal Inbox": the review queue of memory proposals with review, apply and revert, one at a
// time or in bulk, and the lineage and audit trail of the selected proposal.
import { Inbox } from 'lucide-react';
import { useNavigate } from 'react-router';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { TipLine } from '../components/TipLine';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { createProposal } from '../memory/memoryApi';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { Badge } from '../memory/Badge';
import { CreateProposalModal } from '../memory/CreateProposalModal';
import { DEFAULT_REQUESTED_ACTIONS, type ProposalSeed } from '../memory/proposalMenu';
import { ConfirmBulkModal, ConfirmStepModal } from './ProposalConfirmations';
import { ProposalDetail } from './ProposalDetail';
import { ProposalQueue } from './ProposalQueue';
import { ProposalToasts } from './ProposalToasts';
import { useProposalsState } from './useProposalsState';

const PAGE_SEED: ProposalSeed = {
  targetScope: 'thread',
  targetId: 0,
  targetName: '',
  sourceRunId: null,
  defaultProposalType: 'summary',
  payload: { kind: 'manual_proposal', requested_actions: DEFAULT_REQUESTED_ACTIONS },
};

export default function Proposals() {
  const navigate = useNavigate();
  const state = useProposalsState();
  const { counts, selected, busy } = state;

  return (
    <div className="mx-auto max-w-7xl space-y-4 p-4 sm:p-6">
      <CollapsibleRegion
        storageKey={STORAGE_KEYS.proposalsTopControlsCollapsed}
        title="Proposal controls"
        summary={`${counts.pending} pending · ${counts.accepted} accepted · ${counts.applied} applied`}
      >
        <PageHeader
          compact
          icon={Inbox}
          title="Proposal Inbox"
          description="Review-first memory changes with provenance and explicit apply."
          meta={
            <span className="flex flex-wrap gap-1.5">
              <Badge tone="amber">{`${counts.pending} pending`}</Badge>
              <Badge tone="green">{`${counts.accepted} accepted`}</Badge>
              <Badge tone="blue">{`${counts.applied} applied`}</Badge>
            </span>
          }
          actions={
            <>
              <Button
                variant="secondary"
                aria-pressed={state.showFilters}
                onClick={() => state.setShowFilters((v) => !v)}
              >
                {state.filtersActive ? 'Filters active' : 'Filters'}
              </Button>
              <Button onClick={() => state.setCreateOpen(true)}>Create</Button>
            </>
          }
        />
        <ImprovementLifecycleBar refreshKey={`${counts.pending}:${counts.applied}`} />
      </CollapsibleRegion>

      {state.showHint && (
        <TipLine
          text="Start by selecting a proposal, then use Accept/Reject/Apply. Use bulk actions when you need to process many items together."
          onDismiss={state.dismissHint}
        />
      )}

      {state.error && <StatusBanner tone="error">{state.error}</StatusBanner>}

      <div className="grid gap-4 lg:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
        <ProposalQueue
          proposals={state.proposals}
          filters={state.filters}
          onFilters={state.patchFilters}
          showFilters={state.showFilters}
          actors={state.actors}
          selectedId={state.selectedId}
          onSelect={state.setSelectedId}
          ticked={state.ticked}
          onTicked={state.setTicked}
          previewId={state.previewId}
          onPreview={state.setPreviewId}
          busy={busy}
          onBulk={state.setBulkConfirm}
          showBulkHint={state.showBulkHint}
          onDismissBulkHint={state.dismissBulkHint}
          onCreate={() => state.setCreateOpen(true)}
        />
        <div className="min-w-0 rounded-lg border border-line bg-panel p-4">
          <ProposalDetail
            proposal={selected}
            audit={state.audit}
            lineage={state.lineage}
            busy={busy}
            expandedAudit={state.expandedAudit}
            onToggleAudit={state.toggleAudit}
            onReview={state.review}
            onApply={() => state.setConfirm('apply')}
            onRevert={() => state.setConfirm('revert_apply')}
            onInspectMemory={() => navigate('/memory')}
          />
        </div>
      </div>

      <ProposalToasts
        bulkResult={state.bulkResult}
        onDismissBulk={() => state.setBulkResult(null)}
        notice={state.notice}
        onDismissNotice={() => state.setNotice(null)}
        onOpenProposal={state.setSelectedId}
        onOpenMemory={() => navigate('/memory')}
      />

      <ConfirmStepModal
        kind={state.confirm}
        proposal={selected}
        sourceCount={state.lineage.sources.length}
        contextTokens={state.figures.contextTokens}
        busy={busy}
        onCancel={() => state.setConfirm(null)}
        onConfirm={state.confirmStep}
      />
      <ConfirmBulkModal
        kind={state.bulkConfirm}
        plan={state.plan}
        busy={busy}
        onCancel={() => state.setBulkConfirm(null)}
        onConfirm={state.runBulk}
      />
      <CreateProposalModal
        isOpen={state.createOpen}
        seed={PAGE_SEED}
        onClose={() => state.setCreateOpen(false)}
        onCreate={createProposal}
        onCreated={state.onCreated}
      />
    </div>
  );
}
