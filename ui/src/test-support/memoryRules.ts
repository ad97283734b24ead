// The memory rules as the real back end showed them (recordings/memoryProposalRules and
// memoryItemRules, written by scripts/record-replies-rules.mjs): which action a proposal of each type
// takes in each status and where it leaves it, which item input is refused with which text and which
// check speaks first, and the audit and decision entries each write leaves. The memory fake asks here
// instead of knowing any rule itself.
import type { MemoryProposalActionRow, SavedMemoryDecisionRow } from '../lib/commands.gen';
import { MEMORY_ITEM_RULES, MEMORY_PROPOSAL_RULES, type RecordedReply } from './recordedReplies';

type Doc = Record<string, unknown>;

function reply(recording: readonly RecordedReply[], as: string): RecordedReply['reply'] {
  const found = recording.find((r) => r.as === as);
  if (!found) throw new Error(`no recorded reply "${as}"`);
  return found.reply;
}
const refusalOf = (recording: readonly RecordedReply[], as: string) => reply(recording, as).error ?? null;
const rowsOf = <T>(recording: readonly RecordedReply[], as: string) => (reply(recording, as).ok ?? []) as T[];

export type ProposalAction = 'review accepted' | 'review rejected' | 'review applied' | 'apply' | 'revert';

export interface ProposalOutcome {
  refusal: string | null;
  status: string;
  // Whether the proposal is left with a review time; revert may clear it.
  reviewed: boolean;
  // The audit entry the action wrote, as recorded; null when refused.
  entry: MemoryProposalActionRow | null;
}

// The action as the matrix names it: a review by its status, one the matrix never sent as the
// recorded review with a status that is no verdict.
export function proposalAction(cmd: string, req: Doc): ProposalAction {
  if (cmd === 'apply_memory_proposal') return 'apply';
  if (cmd === 'revert_memory_proposal') return 'revert';
  const sent = `review ${String(req.status)}`;
  return MEMORY_PROPOSAL_RULES.some((r) => r.as === `missing: ${sent}`) ? (sent as ProposalAction) : 'review applied';
}

function recordedOutcome(cell: string): ProposalOutcome | undefined {
  if (!MEMORY_PROPOSAL_RULES.some((r) => r.as === cell)) return undefined;
  const [after] = rowsOf<{ status: string; reviewed_at: string | null }>(MEMORY_PROPOSAL_RULES, `${cell} → proposal`);
  const refusal = refusalOf(MEMORY_PROPOSAL_RULES, cell);
  const [newest] = rowsOf<MemoryProposalActionRow>(MEMORY_PROPOSAL_RULES, `${cell} → trail`);
  return { refusal, status: after.status, reviewed: after.reviewed_at !== null, entry: refusal ? null : newest };
}

const sameOutcome = (a: ProposalOutcome, b: ProposalOutcome) =>
  a.refusal === b.refusal && a.status === b.status && a.entry?.action === b.entry?.action;

// The recorded outcome of `action` on a proposal of `type` in `state` ("applied from accepted" names
// the status an apply left). Without its history an applied proposal gets the outcome all its
// histories share, and none where they differ.
export function proposalOutcome(type: string, state: string, action: ProposalAction): ProposalOutcome {
  const exact = recordedOutcome(`${type} ${state}: ${action}`);
  if (exact) return exact;
  const histories = MEMORY_PROPOSAL_RULES.filter(
    (r) => r.as?.startsWith(`${type} ${state} from `) && r.as.endsWith(`: ${action}`),
  ).map((r) => recordedOutcome(r.as!)!);
  if (histories.length && histories.every((o) => sameOutcome(o, histories[0]))) return histories[0];
  throw new Error(`no recorded outcome for ${action} on a ${type} proposal ${state}`);
}

export const missingProposal = (action: ProposalAction) => refusalOf(MEMORY_PROPOSAL_RULES, `missing: ${action}`)!;

// The entry a create writes, as the back end writes it.
export const createEntry: MemoryProposalActionRow = (() => {
  const trail = rowsOf<MemoryProposalActionRow>(MEMORY_PROPOSAL_RULES, 'summary pending: revert → trail');
  return trail[trail.length - 1];
})();

// A recorded audit or decision document with this fake's own values put in for the keys it has.
export function filledDocument(recorded: string | null, own: Doc): string | null {
  if (recorded === null) return null;
  const doc = JSON.parse(recorded) as Doc;
  for (const key of Object.keys(doc)) if (key in own) doc[key] = own[key];
  return JSON.stringify(doc);
}

// Item input: the accepted values, and each kind of bad input with its text, in the order the back
// end checks them (the recorded pairs say which of two faults is reported).
const itemRefusal = (as: string) => refusalOf(MEMORY_ITEM_RULES, as);
const accepted = (prefix: string, values: string[]) =>
  new Set(values.filter((v) => MEMORY_ITEM_RULES.some((r) => r.as?.startsWith(`${prefix}${v}`) && 'ok' in r.reply)));
const TYPES = accepted('create: type ', ['preference', 'rule', 'commitment', 'heuristic', 'wish']);
const SCOPES = accepted('create: scope ', ['global', 'project', 'thread', 'planet']);
const STATUSES = accepted('update: status ', ['active', 'deprecated', 'pending']);

export interface ItemInput {
  type?: unknown;
  scope?: unknown;
  scope_id?: unknown;
  status?: unknown;
  key?: unknown;
  value?: unknown;
}
// Whether the request `sent` has a fault, `after` being the item as the write would leave it.
type Check = (sent: ItemInput, after: ItemInput) => boolean;

const given = (v: unknown) => v !== undefined;
const blank = (v: unknown) => given(v) && String(v).trim() === '';
// A known scope with or without a scope id, as the recorded create of that pair was answered.
const scopeIdRefusal = (item: ItemInput) =>
  itemRefusal(`create: scope ${String(item.scope)}, scope id ${item.scope_id == null ? 'none' : 3}`);

const CHECKS: Record<string, Check> = {
  'type unknown': (s) => given(s.type) && !TYPES.has(String(s.type)),
  'scope unknown': (s) => given(s.scope) && !SCOPES.has(String(s.scope)),
  'status unknown': (s) => given(s.status) && !STATUSES.has(String(s.status)),
  'key blank': (s) => blank(s.key),
  'value blank': (s) => blank(s.value),
  'scope id out of place': (_, a) => SCOPES.has(String(a.scope)) && scopeIdRefusal(a) !== null,
};

// The checks a write makes, first the one that wins most recorded pairs.
function orderedChecks(write: 'create' | 'update'): string[] {
  const names = ['missing', ...Object.keys(CHECKS)].filter((n) =>
    MEMORY_ITEM_RULES.some((r) => r.as === `${write}: ${n}`),
  );
  const beats = (a: string, b: string) => {
    const pair = MEMORY_ITEM_RULES.find(
      (r) => r.as === `${write}: ${a} and ${b}` || r.as === `${write}: ${b} and ${a}`,
    );
    return pair !== undefined && pair.reply.error === itemRefusal(`${write}: ${a}`);
  };
  const wins = (a: string) => names.filter((b) => b !== a && beats(a, b)).length;
  return [...names].sort((a, b) => wins(b) - wins(a));
}
const ORDER = { create: orderedChecks('create'), update: orderedChecks('update') };

function refusal(write: 'create' | 'update', sent: ItemInput, after: ItemInput, missing: boolean): string | null {
  for (const name of ORDER[write]) {
    if (name === 'missing' ? missing : CHECKS[name](sent, after))
      return name === 'scope id out of place' ? scopeIdRefusal(after) : itemRefusal(`${write}: ${name}`);
  }
  return null;
}

// The refusal of a create with this input, or null when the back end takes it.
export const createRefusal = (sent: ItemInput) => refusal('create', sent, sent, false);

// The refusal of an update sent as `sent` that would leave the item as `after`; `after` is null when
// there is no such item.
export const updateRefusal = (sent: ItemInput, after: ItemInput | null) =>
  refusal('update', sent, after ?? sent, after === null);

export const missingItem = (write: 'confirm' | 'deprecate') => itemRefusal(`${write}: missing`)!;

// Each recorded decision with the write that made it: the first write whose lists show it.
const DECISIONS: Array<{ write: string; decision: SavedMemoryDecisionRow }> = (() => {
  const seen = new Map<number, { write: string; decision: SavedMemoryDecisionRow }>();
  for (const r of [...MEMORY_ITEM_RULES, ...MEMORY_PROPOSAL_RULES]) {
    const listed = /^decisions: (\w+) → /.exec(r.as ?? '');
    if (!listed) continue;
    for (const d of (r.reply.ok ?? []) as SavedMemoryDecisionRow[])
      if (!seen.has(d.id)) seen.set(d.id, { write: listed[1], decision: d });
  }
  return [...seen.values()];
})();

// The decision entry of each kind as the recorded `write` (create, confirm, update, deprecate, apply)
// left it, or as any write left it; a fake fills in its own ids.
export function recordedDecision(action: string, write: string): SavedMemoryDecisionRow {
  const found =
    DECISIONS.find((d) => d.write === write && d.decision.action === action) ??
    DECISIONS.find((d) => d.decision.action === action);
  if (!found) throw new Error(`no recorded decision "${action}"`);
  return found.decision;
}
