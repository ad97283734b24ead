// "Proposal Inbox": the review queue of memory proposals with review, apply and revert, one at a
// time or in bulk, and the lineage and audit trail of the selected proposal.
import { Inbox, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { Button } from '../components/Button';
import { CollapsibleRegion } from '../components/CollapsibleRegion';
import { PageHeader } from '../components/PageHeader';
import { TipLine } from '../components/TipLine';
import { StatusBanner } from '../components/StatusBanner';
import { ImprovementLifecycleBar } from '../lifecycle/ImprovementLifecycleBar';
import { errorMessage } from '../lib/errors';
import {
  applyProposal,
  createProposal,
  listProposalActions,
  listProposalActors,
  listProposals,
  revertProposal,
  reviewProposal,
} from '../lib/memoryApi';
import type { MemoryProposalActionRow, MemoryProposalActorRow, MemoryProposalRow } from '../lib/memoryRecords';
import { readStoredText, writeStoredText } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { Badge } from '../memory/Badge';
import { CreateProposalModal } from '../memory/CreateProposalModal';
import { DEFAULT_REQUESTED_ACTIONS, type ProposalSeed } from '../memory/proposalMenu';
import { ConfirmBulkModal, ConfirmStepModal } from './proposals/ProposalConfirmations';
import { ProposalDetail } from './proposals/ProposalDetail';
import {
  bulkDoneMessage,
  bulkNoneMessage,
  bulkNotes,
  bulkPlan,
  buildListRequest,
  filtersActive,
  INITIAL_FILTERS,
  proposalIdParam,
  skippedLines,
  statusCounts,
  STATUS_FILTERS,
  type BulkKind,
  type ProposalFilters,
} from './proposals/proposalLogic';
import { ProposalQueue } from './proposals/ProposalQueue';
import { lineageFigures, useSourceRunLineage } from './proposals/sourceRunLineage';

const PAGE_SEED: ProposalSeed = {
  targetScope: 'thread',
  targetId: 0,
  targetName: '',
  sourceRunId: null,
  defaultProposalType: 'summary',
  payload: { kind: 'manual_proposal', requested_actions: DEFAULT_REQUESTED_ACTIONS },
};

interface Notice {
  id: number;
  message: string;
  destination: 'memory' | null;
}

const HINT_DISMISSED = '1';

// Links from other pages may name a status to start the queue with.
function initialFilters(status: string | null): ProposalFilters {
  return status !== null && STATUS_FILTERS.includes(status) ? { ...INITIAL_FILTERS, status } : INITIAL_FILTERS;
}

export default function Proposals() {
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const [proposals, setProposals] = useState<MemoryProposalRow[]>([]);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [filters, setFilters] = useState<ProposalFilters>(() => initialFilters(params.get('status')));
  const [showFilters, setShowFilters] = useState(false);
  const [actors, setActors] = useState<MemoryProposalActorRow[]>([]);
  const [audit, setAudit] = useState<MemoryProposalActionRow[]>([]);
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [previewId, setPreviewId] = useState<number | null>(null);
  const [expandedAudit, setExpandedAudit] = useState<Set<number>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [bulkResult, setBulkResult] = useState<{ message: string; details: string[] } | null>(null);
  const [confirm, setConfirm] = useState<'apply' | 'revert_apply' | null>(null);
  const [bulkConfirm, setBulkConfirm] = useState<BulkKind | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [showHint, setShowHint] = useState(() => readStoredText(STORAGE_KEYS.proposalsOnboardingHintDismissed) !== HINT_DISMISSED);
  const [showBulkHint, setShowBulkHint] = useState(() => readStoredText(STORAGE_KEYS.proposalsBulkHintDismissed) !== HINT_DISMISSED);

  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const listSeq = useRef(0);
  const auditSeq = useRef(0);

  const loadList = useCallback(async () => {
    const seq = ++listSeq.current;
    setError(null);
    try {
      const list = await listProposals(buildListRequest(filtersRef.current));
      // A slower answer to an older filter must not replace a newer one.
      if (seq === listSeq.current) setProposals(list);
    } catch (e) {
      if (seq === listSeq.current) setError(errorMessage(e));
    }
  }, []);

  const loadAudit = useCallback(async (id: number | null) => {
    const seq = ++auditSeq.current;
    if (id === null) {
      setAudit([]);
      return;
    }
    try {
      const entries = await listProposalActions(id);
      if (seq === auditSeq.current) setAudit(entries);
    } catch (e) {
      if (seq !== auditSeq.current) return;
      setAudit([]);
      setError(errorMessage(e));
    }
  }, []);

  useEffect(() => {
    listProposalActors().then(setActors, (e: unknown) => setError(errorMessage(e)));
  }, []);

  useEffect(() => {
    void loadList();
  }, [filters, loadList]);

  useEffect(() => {
    void loadAudit(selectedId);
  }, [selectedId, loadAudit]);

  // What the list no longer holds cannot stay selected, ticked or previewed.
  useEffect(() => {
    const ids = new Set(proposals.map((p) => p.id));
    setSelectedId((id) => (id !== null && !ids.has(id) ? null : id));
    setTicked((old) => {
      const kept = [...old].filter((id) => ids.has(id));
      return kept.length === old.size ? old : new Set(kept);
    });
    setPreviewId((id) => (id !== null && !ids.has(id) ? null : id));
  }, [proposals]);

  const paramId = proposalIdParam(params.get('proposalId'));
  useEffect(() => {
    if (paramId === null || !proposals.some((p) => p.id === paramId)) return;
    setSelectedId(paramId);
    setParams(
      (old) => {
        const next = new URLSearchParams(old);
        next.delete('proposalId');
        return next;
      },
      { replace: true },
    );
  }, [paramId, proposals, setParams]);

  const selected = useMemo(() => proposals.find((p) => p.id === selectedId) ?? null, [proposals, selectedId]);
  const lineage = useSourceRunLineage(selected?.source_run_id ?? null, setError);
  const counts = statusCounts(proposals);
  const active = filtersActive(filters);

  const reloadBoth = async (id: number | null) => {
    await loadList();
    await loadAudit(id);
  };

  const runStep = async (step: () => Promise<void>) => {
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

  const review = (status: 'accepted' | 'rejected') => {
    if (!selected) return;
    const id = selected.id;
    void runStep(async () => {
      await reviewProposal(id, { status, actor: 'user', notes: `${status} via proposal inbox` });
      await reloadBoth(id);
      setNotice({ id, message: `Proposal #${id} ${status}.`, destination: null });
    });
  };

  const confirmStep = async () => {
    if (!selected || !confirm) return;
    const id = selected.id;
    await runStep(async () => {
      if (confirm === 'apply') {
        await applyProposal(id, { actor: 'user', notes: 'applied via proposal inbox' });
        await reloadBoth(id);
        setNotice({ id, message: `Proposal #${id} applied to saved memory.`, destination: 'memory' });
      } else {
        await revertProposal(id, { actor: 'user', notes: 'reverted via proposal inbox' });
        await reloadBoth(id);
      }
    });
    setConfirm(null);
  };

  const plan = bulkConfirm ? bulkPlan(bulkConfirm, proposals, ticked) : null;

  const runBulk = async () => {
    if (!bulkConfirm || !plan) return;
    const kind = bulkConfirm;
    if (plan.eligible.length === 0) {
      setBulkResult({ message: bulkNoneMessage(kind), details: skippedLines(plan) });
      setBulkConfirm(null);
      return;
    }
    setBusy(true);
    setError(null);
    let failure: string | null = null;
    for (const p of plan.eligible) {
      try {
        const notes = bulkNotes(kind);
        if (kind === 'accepted' || kind === 'rejected') await reviewProposal(p.id, { status: kind, actor: 'user', notes });
        else if (kind === 'apply') await applyProposal(p.id, { actor: 'user', notes });
        else await revertProposal(p.id, { actor: 'user', notes });
      } catch (e) {
        failure = errorMessage(e);
        break;
      }
    }
    // Earlier steps of a failed run did change proposals: the queue is reloaded either way.
    await reloadBoth(selectedId);
    if (failure !== null) {
      setError(failure);
    } else {
      setBulkResult({ message: bulkDoneMessage(kind, plan.eligible.length), details: skippedLines(plan) });
      setTicked(new Set());
    }
    setBusy(false);
    setBulkConfirm(null);
  };

  const onCreated = (id: number) => {
    setNotice({ id, message: `Proposal #${id} created successfully.`, destination: null });
    void (async () => {
      await loadList();
      setSelectedId(id);
      await loadAudit(id);
    })();
  };

  const dismissHint = (key: string, hide: () => void) => {
    writeStoredText(key, HINT_DISMISSED);
    hide();
  };

  const figures = lineageFigures(lineage.run, lineage.sources);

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
              <Button variant="secondary" aria-pressed={showFilters} onClick={() => setShowFilters((v) => !v)}>
                {active ? 'Filters active' : 'Filters'}
              </Button>
              <Button onClick={() => setCreateOpen(true)}>Create</Button>
            </>
          }
        />
        <ImprovementLifecycleBar refreshKey={`${counts.pending}:${counts.applied}`} />
      </CollapsibleRegion>

      {showHint && (
        <TipLine
          text="Start by selecting a proposal, then use Accept/Reject/Apply. Use bulk actions when you need to process many items together."
          onDismiss={() => dismissHint(STORAGE_KEYS.proposalsOnboardingHintDismissed, () => setShowHint(false))}
        />
      )}

      {error && <StatusBanner tone="error">{error}</StatusBanner>}

      <div className="grid gap-4 lg:grid-cols-[minmax(0,2fr)_minmax(0,3fr)]">
        <ProposalQueue
          proposals={proposals}
          filters={filters}
          onFilters={(patch) => setFilters((old) => ({ ...old, ...patch }))}
          showFilters={showFilters}
          actors={actors}
          selectedId={selectedId}
          onSelect={setSelectedId}
          ticked={ticked}
          onTicked={setTicked}
          previewId={previewId}
          onPreview={setPreviewId}
          busy={busy}
          onBulk={setBulkConfirm}
          showBulkHint={showBulkHint}
          onDismissBulkHint={() => dismissHint(STORAGE_KEYS.proposalsBulkHintDismissed, () => setShowBulkHint(false))}
          onCreate={() => setCreateOpen(true)}
        />
        <div className="min-w-0 rounded-lg border border-line bg-panel p-4">
          <ProposalDetail
            proposal={selected}
            audit={audit}
            lineage={lineage}
            busy={busy}
            expandedAudit={expandedAudit}
            onToggleAudit={(id) =>
              setExpandedAudit((old) => {
                const next = new Set(old);
                if (next.has(id)) next.delete(id);
                else next.add(id);
                return next;
              })
            }
            onReview={review}
            onApply={() => setConfirm('apply')}
            onRevert={() => setConfirm('revert_apply')}
            onInspectMemory={() => navigate('/memory')}
          />
        </div>
      </div>

      <div className="pointer-events-none fixed right-4 bottom-4 z-40 flex w-80 max-w-[calc(100vw-2rem)] flex-col gap-2">
        {bulkResult && (
          <div role="status" className="pointer-events-auto rounded-lg border border-line bg-panel p-3 text-sm shadow-lg">
            <p className="font-medium text-fg">{bulkResult.message}</p>
            {bulkResult.details.length > 0 && (
              <ul className="mt-1 space-y-0.5 text-xs text-muted">
                {bulkResult.details.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ul>
            )}
            <button type="button" className="mt-2 text-xs font-medium text-accent-text hover:underline" onClick={() => setBulkResult(null)}>
              Dismiss
            </button>
          </div>
        )}
        {notice && (
          <div role="status" className="pointer-events-auto flex items-center gap-2 rounded-lg border border-line bg-panel p-3 text-sm shadow-lg">
            <span className="min-w-0 flex-1 text-fg">{notice.message}</span>
            {notice.destination === 'memory' ? (
              <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => navigate('/memory')}>
                Open Memory
              </Button>
            ) : (
              <Button variant="secondary" className="px-2 py-1 text-xs" onClick={() => setSelectedId(notice.id)}>
                Open
              </Button>
            )}
            <button type="button" aria-label="Dismiss notice" className="rounded p-1 text-subtle hover:bg-hover" onClick={() => setNotice(null)}>
              <X aria-hidden="true" className="size-3.5" />
            </button>
          </div>
        )}
      </div>

      <ConfirmStepModal
        kind={confirm}
        proposal={selected}
        sourceCount={lineage.sources.length}
        contextTokens={figures.contextTokens}
        busy={busy}
        onCancel={() => setConfirm(null)}
        onConfirm={confirmStep}
      />
      <ConfirmBulkModal kind={bulkConfirm} plan={plan} busy={busy} onCancel={() => setBulkConfirm(null)} onConfirm={runBulk} />
      <CreateProposalModal
        isOpen={createOpen}
        seed={PAGE_SEED}
        onClose={() => setCreateOpen(false)}
        onCreate={createProposal}
        onCreated={onCreated}
      />
    </div>
  );
}
