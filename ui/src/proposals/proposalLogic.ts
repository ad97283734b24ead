// The review queue's rules: the list request from the filters, payload summaries, counts, bulk
// eligibility and the display of audit data.
import type { ListMemoryProposalsRequest, MemoryProposalRow } from '../lib/commands.gen';
import type { BadgeTone } from '../memory/Badge';

export interface ProposalFilters {
  status: string;
  type: string;
  scope: string;
  actor: string;
  dateFrom: string;
  dateTo: string;
}

export const INITIAL_FILTERS: ProposalFilters = {
  status: 'all',
  type: 'all',
  scope: 'all',
  actor: 'all',
  dateFrom: '',
  dateTo: '',
};

export const STATUS_FILTERS = ['all', 'pending', 'accepted', 'applied', 'rejected'];
export const TYPE_FILTERS = ['summary', 'saved_memory', 'cluster', 'link_suggestion', 'normalize'];
export const SCOPE_FILTERS = ['thread', 'project', 'global'];

const orNull = (value: string) => (value === 'all' ? null : value);

export function buildListRequest(f: ProposalFilters): ListMemoryProposalsRequest {
  const from = f.dateFrom.trim();
  const to = f.dateTo.trim();
  return {
    status: orNull(f.status),
    proposal_type: orNull(f.type),
    target_scope: orNull(f.scope),
    actor: orNull(f.actor),
    created_from: from === '' ? null : `${from}T00:00:00Z`,
    created_to: to === '' ? null : `${to}T23:59:59Z`,
    limit: 200,
    offset: 0,
  };
}

// The status filter is a view of the queue, not a narrowing the user needs reminding of.
export function filtersActive(f: ProposalFilters): boolean {
  return (
    f.type !== 'all' || f.scope !== 'all' || f.actor !== 'all' || f.dateFrom.trim() !== '' || f.dateTo.trim() !== ''
  );
}

export function parsePayload(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export interface PayloadSummary {
  requestedActions: string[];
  targetName: string | null;
  targetId: number | null;
}

export function payloadSummary(payloadJson: string): PayloadSummary {
  const payload = parsePayload(payloadJson);
  if (!payload) return { requestedActions: [], targetName: null, targetId: null };
  const actions = Array.isArray(payload.requested_actions) ? payload.requested_actions.map(String) : [];
  const name = payload.target_name;
  const id = payload.target_id;
  return {
    requestedActions: actions,
    targetName: typeof name === 'string' && name !== '' ? name : null,
    targetId: typeof id === 'number' && Number.isFinite(id) ? id : null,
  };
}

export function firstThree(actions: string[], show: (a: string) => string = (a) => a): string {
  const head = actions.slice(0, 3).map(show).join(', ');
  return actions.length > 3 ? `${head}, ...` : head;
}

export function requestedActionsLine(summary: PayloadSummary): string {
  return `requested actions: ${summary.requestedActions.length} (${firstThree(summary.requestedActions)})`;
}

export function targetLine(summary: PayloadSummary): string {
  return `target: ${summary.targetName ?? '-'} (#${summary.targetId ?? '-'})`;
}

export function statusCounts(list: MemoryProposalRow[]) {
  const count = (status: string) => list.filter((p) => p.status === status).length;
  return {
    all: list.length,
    pending: count('pending'),
    accepted: count('accepted'),
    applied: count('applied'),
    rejected: count('rejected'),
  };
}

export type BulkKind = 'accepted' | 'rejected' | 'apply' | 'revert_apply';

export interface BulkPlan {
  eligible: MemoryProposalRow[];
  skipped: Array<{ id: number; reason: string }>;
}

function skipReason(kind: BulkKind, p: MemoryProposalRow): string | null {
  switch (kind) {
    case 'accepted':
    case 'rejected':
      return p.status === kind ? `already ${kind}` : null;
    case 'apply':
      if (p.status === 'rejected') return 'rejected proposals cannot be applied';
      if (p.status === 'applied') return 'already applied';
      if (p.proposal_type === 'saved_memory' && p.status !== 'accepted')
        return 'saved memory proposals must be accepted first';
      return null;
    case 'revert_apply':
      return p.status === 'applied' ? null : 'not in applied status';
  }
}

// Ticked proposals in list order, split into those the action applies to and those it skips.
export function bulkPlan(kind: BulkKind, loaded: MemoryProposalRow[], ticked: ReadonlySet<number>): BulkPlan {
  const plan: BulkPlan = { eligible: [], skipped: [] };
  for (const p of loaded) {
    if (!ticked.has(p.id)) continue;
    const reason = skipReason(kind, p);
    if (reason === null) plan.eligible.push(p);
    else plan.skipped.push({ id: p.id, reason });
  }
  return plan;
}

export const BULK_TITLES: Record<BulkKind, string> = {
  accepted: 'Confirm Bulk Accept',
  rejected: 'Confirm Bulk Reject',
  apply: 'Confirm Bulk Apply',
  revert_apply: 'Confirm Bulk Revert Apply',
};

export const BULK_VERBS: Record<BulkKind, string> = {
  accepted: 'accept',
  rejected: 'reject',
  apply: 'apply',
  revert_apply: 'revert apply',
};

export function bulkNotes(kind: BulkKind): string {
  if (kind === 'apply') return 'applied via bulk action';
  if (kind === 'revert_apply') return 'reverted via bulk action';
  return `${kind} via bulk action`;
}

export function bulkNoneMessage(kind: BulkKind): string {
  if (kind === 'apply') return 'No proposals were applied.';
  if (kind === 'revert_apply') return 'No proposals were reverted.';
  return `No proposals were ${kind}.`;
}

export function bulkDoneMessage(kind: BulkKind, n: number): string {
  switch (kind) {
    case 'accepted':
      return `Accepted ${n} proposal(s).`;
    case 'rejected':
      return `Rejected ${n} proposal(s).`;
    case 'apply':
      return `Applied ${n} proposal(s).`;
    case 'revert_apply':
      return `Reverted apply on ${n} proposal(s).`;
  }
}

export function skippedLines(plan: BulkPlan): string[] {
  return plan.skipped.map((s) => `#${s.id}: ${s.reason}`);
}

export function prettyOrRaw(text: string | null): string {
  if (text === null) return '';
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

// Long audit documents are cut to their head until the user expands them.
export function auditDataView(text: string | null): { full: string; short: string | null } {
  const full = prettyOrRaw(text);
  const lines = full.split('\n');
  if (lines.length <= 12 && full.length <= 700) return { full, short: null };
  return { full, short: [...lines.slice(0, 10), '...'].join('\n') };
}

export function statusTone(status: string): BadgeTone {
  if (status === 'applied') return 'blue';
  if (status === 'accepted') return 'green';
  if (status === 'rejected') return 'red';
  return 'amber';
}

export function actionTone(action: string): BadgeTone {
  if (action.startsWith('review:accepted')) return 'green';
  if (action.startsWith('review:rejected')) return 'red';
  if (action === 'apply') return 'blue';
  if (action === 'revert_apply') return 'amber';
  return 'grey';
}

// A proposalId in the address counts when it is a finite number.
export function proposalIdParam(value: string | null): number | null {
  if (value === null || value.trim() === '') return null;
  const id = Number(value);
  return Number.isFinite(id) ? id : null;
}

export function applyBlockedReason(p: MemoryProposalRow): string | null {
  return p.proposal_type === 'saved_memory' && p.status !== 'accepted'
    ? 'Accept saved memory proposals before applying them.'
    : null;
}
