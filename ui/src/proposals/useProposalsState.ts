// State of the Proposal Inbox: the queue under its filters, the selected proposal with its audit
// trail and source-run lineage, ticked and previewed rows, the confirmations and the notices, and
// the review, apply and revert steps one at a time or in bulk. One busy flag and one error text.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useSearchParams } from 'react-router';
import type { MemoryProposalActionRow, MemoryProposalActorRow, MemoryProposalRow } from '../lib/commands.gen';
import { errorMessage } from '../lib/errors';
import {
  applyProposal,
  listProposalActions,
  listProposalActors,
  listProposals,
  revertProposal,
  reviewProposal,
} from '../memory/memoryApi';
import { readStoredText, writeStoredText } from '../lib/storage';
import { STORAGE_KEYS } from '../lib/storageKeys';
import { useGuardedCall } from '../lib/useGuardedCall';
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
} from './proposalLogic';
import { lineageFigures, useSourceRunLineage } from './sourceRunLineage';
import { useLatestCall } from '../lib/useLatestCall';

export interface ProposalNotice {
  id: number;
  message: string;
  destination: 'memory' | null;
}

export interface BulkResult {
  message: string;
  details: string[];
}

export type StepKind = 'apply' | 'revert_apply';

const HINT_DISMISSED = '1';

// Links from other pages may name a status to start the queue with.
function initialFilters(status: string | null): ProposalFilters {
  return status !== null && STATUS_FILTERS.includes(status) ? { ...INITIAL_FILTERS, status } : INITIAL_FILTERS;
}

function toggled(set: Set<number>, id: number): Set<number> {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

export function useProposalsState() {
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
  const { busy, error, setError, run } = useGuardedCall();
  const [notice, setNotice] = useState<ProposalNotice | null>(null);
  const [bulkResult, setBulkResult] = useState<BulkResult | null>(null);
  const [confirm, setConfirm] = useState<StepKind | null>(null);
  const [bulkConfirm, setBulkConfirm] = useState<BulkKind | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [showHint, setShowHint] = useState(
    () => readStoredText(STORAGE_KEYS.proposalsOnboardingHintDismissed) !== HINT_DISMISSED,
  );
  const [showBulkHint, setShowBulkHint] = useState(
    () => readStoredText(STORAGE_KEYS.proposalsBulkHintDismissed) !== HINT_DISMISSED,
  );

  const filtersRef = useRef(filters);
  filtersRef.current = filters;
  const listSeq = useLatestCall();
  const auditSeq = useLatestCall();

  const loadList = useCallback(async () => {
    const seq = listSeq.start();
    setError(null);
    try {
      const list = await listProposals(buildListRequest(filtersRef.current));
      // A slower answer to an older filter must not replace a newer one.
      if (seq()) setProposals(list);
    } catch (e) {
      if (seq()) setError(errorMessage(e));
    }
  }, [setError, listSeq]);

  const loadAudit = useCallback(
    async (id: number | null) => {
      const seq = auditSeq.start();
      if (id === null) {
        setAudit([]);
        return;
      }
      try {
        const entries = await listProposalActions(id);
        if (seq()) setAudit(entries);
      } catch (e) {
        if (!seq()) return;
        setAudit([]);
        setError(errorMessage(e));
      }
    },
    [setError, auditSeq],
  );

  useEffect(() => {
    listProposalActors().then(setActors, (e: unknown) => setError(errorMessage(e)));
  }, [setError]);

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

  const reloadBoth = async (id: number | null) => {
    await loadList();
    await loadAudit(id);
  };

  const review = (status: 'accepted' | 'rejected') => {
    if (!selected) return;
    const id = selected.id;
    void run(async () => {
      await reviewProposal(id, { status, actor: 'user', notes: `${status} via proposal inbox` });
      await reloadBoth(id);
      setNotice({ id, message: `Proposal #${id} ${status}.`, destination: null });
    });
  };

  const confirmStep = async () => {
    if (!selected || !confirm) return;
    const id = selected.id;
    await run(async () => {
      if (confirm === 'apply') {
        await applyProposal(id, { actor: 'user', notes: 'applied via proposal inbox' });
        await reloadBoth(id);
        setNotice({ id, message: `Proposal #${id} applied to saved memory.`, destination: 'memory' });
      } else {
        await revertProposal(id, { actor: 'user', notes: 'reverted via proposal inbox' });
        await reloadBoth(id);
        // A revert brings no notice of its own; the one of an earlier step no longer holds.
        setNotice(null);
      }
    });
    setConfirm(null);
  };

  const plan = bulkConfirm ? bulkPlan(bulkConfirm, proposals, ticked) : null;

  // Stops at the first failure. Earlier steps of a failed run did change proposals: the queue is
  // reloaded either way.
  const runBulk = async () => {
    if (!bulkConfirm || !plan) return;
    const kind = bulkConfirm;
    if (plan.eligible.length === 0) {
      setBulkResult({ message: bulkNoneMessage(kind), details: skippedLines(plan) });
      setBulkConfirm(null);
      return;
    }
    await run(async () => {
      let failure: { reason: unknown } | null = null;
      for (const p of plan.eligible) {
        try {
          const notes = bulkNotes(kind);
          if (kind === 'accepted' || kind === 'rejected')
            await reviewProposal(p.id, { status: kind, actor: 'user', notes });
          else if (kind === 'apply') await applyProposal(p.id, { actor: 'user', notes });
          else await revertProposal(p.id, { actor: 'user', notes });
        } catch (e) {
          failure = { reason: e };
          break;
        }
      }
      await reloadBoth(selectedId);
      if (failure !== null) throw failure.reason;
      setBulkResult({ message: bulkDoneMessage(kind, plan.eligible.length), details: skippedLines(plan) });
      setTicked(new Set());
    });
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

  return {
    proposals,
    counts: statusCounts(proposals),
    filters,
    patchFilters: (patch: Partial<ProposalFilters>) => setFilters((old) => ({ ...old, ...patch })),
    filtersActive: filtersActive(filters),
    showFilters,
    setShowFilters,
    actors,
    selectedId,
    setSelectedId,
    selected,
    audit,
    expandedAudit,
    toggleAudit: (id: number) => setExpandedAudit((old) => toggled(old, id)),
    lineage,
    figures: lineageFigures(lineage.run, lineage.sources),
    ticked,
    setTicked,
    previewId,
    setPreviewId,
    busy,
    error,
    notice,
    setNotice,
    bulkResult,
    setBulkResult,
    review,
    confirm,
    setConfirm,
    confirmStep,
    bulkConfirm,
    setBulkConfirm,
    plan,
    runBulk,
    createOpen,
    setCreateOpen,
    onCreated,
    showHint,
    dismissHint: () => dismissHint(STORAGE_KEYS.proposalsOnboardingHintDismissed, () => setShowHint(false)),
    showBulkHint,
    dismissBulkHint: () => dismissHint(STORAGE_KEYS.proposalsBulkHintDismissed, () => setShowBulkHint(false)),
  };
}
