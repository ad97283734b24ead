// An in-memory stand-in for the memory commands, behind the fake command bridge: a store of
// proposals with their audit trail, saved memory items with decisions, health, explainability
// statistics and the injection preview. What each review, apply, revert and item write may do, its
// refusal texts and the entries it leaves are the back end's own, as recorded (memoryRules.ts);
// memoryBackend.test.ts replays the recorded requests against this fake.
import type {
  MemoryExplainabilityStatsRow,
  MemoryHealthExport,
  MemoryProposalActionRow,
  MemoryProposalRow,
  SavedMemoryDecisionRow,
  SavedMemoryItemRow,
} from '../lib/commands.gen';
import { backend } from './fakeBackend';
import {
  createEntry,
  createRefusal,
  filledDocument,
  missingItem,
  missingProposal,
  proposalAction,
  proposalOutcome,
  recordedDecision,
  updateRefusal,
} from './memoryRules';

type Args = Record<string, unknown>;
type Req = Record<string, unknown>;

export function proposalRow(id: number, patch: Partial<MemoryProposalRow> = {}): MemoryProposalRow {
  return {
    id,
    proposal_type: 'summary',
    source_run_id: null,
    target_scope: 'thread',
    payload_json: '{}',
    status: 'pending',
    created_at: `2026-02-${String(10 + (id % 18)).padStart(2, '0')}T10:00:00.000Z`,
    reviewed_at: null,
    ...patch,
  };
}

export function memoryItemRow(id: number, patch: Partial<SavedMemoryItemRow> = {}): SavedMemoryItemRow {
  return {
    id,
    type: 'preference',
    scope: 'global',
    scope_id: null,
    key: `key-${id}`,
    value: `value ${id}`,
    confidence: 0.8,
    status: 'active',
    source_kind: 'manual',
    source_id: null,
    tags: null,
    expires_at: null,
    pinned: false,
    created_at: '2026-02-01T09:00:00.000Z',
    updated_at: '2026-02-01T09:00:00.000Z',
    last_confirmed_at: null,
    ...patch,
  };
}

export interface MemoryBackendSeed {
  proposals?: MemoryProposalRow[];
  actions?: MemoryProposalActionRow[];
  items?: SavedMemoryItemRow[];
  decisions?: SavedMemoryDecisionRow[];
  stats?: MemoryExplainabilityStatsRow[];
}

export function installMemoryBackend(seed: MemoryBackendSeed = {}) {
  const proposals = (seed.proposals ?? []).map((p) => ({ ...p }));
  const actions = (seed.actions ?? []).map((a) => ({ ...a }));
  const items = (seed.items ?? []).map((i) => ({ ...i }));
  const decisions = (seed.decisions ?? []).map((d) => ({ ...d }));
  const stats = seed.stats ?? [];
  let clock = 0;
  const now = () => new Date(Date.UTC(2026, 2, 1, 12) + 1000 * clock++).toISOString();
  const nextId = (rows: Array<{ id: number }>) => rows.reduce((max, r) => Math.max(max, r.id), 0) + 1;
  const newestFirst = <T extends { id: number; created_at: string }>(rows: T[]) =>
    [...rows].sort((a, b) => b.created_at.localeCompare(a.created_at) || b.id - a.id);

  const audit = (p: MemoryProposalRow, entry: MemoryProposalActionRow, req: Req, own: Req) => {
    const row = {
      id: nextId(actions),
      proposal_id: p.id,
      action: entry.action,
      actor: (req.actor as string) ?? null,
      notes: (req.notes as string) ?? null,
      data_json: filledDocument(entry.data_json, own),
      created_at: now(),
    };
    actions.push(row);
    return row;
  };
  const latestApply = (p: MemoryProposalRow) =>
    newestFirst(actions.filter((a) => a.proposal_id === p.id && a.action === 'apply'))[0];
  const applyDocument = (apply: MemoryProposalActionRow | undefined): { previous_state?: Req; next_state?: Req } => {
    try {
      return JSON.parse(apply?.data_json ?? '{}');
    } catch {
      return {};
    }
  };
  // An applied proposal's state names the status its latest apply left; a seeded one has none.
  const stateOf = (p: MemoryProposalRow, apply: MemoryProposalActionRow | undefined) => {
    const before = applyDocument(apply).previous_state?.status;
    return p.status === 'applied' && typeof before === 'string' ? `applied from ${before}` : p.status;
  };
  type Write = 'create' | 'confirm' | 'update' | 'deprecate' | 'apply';
  const decide = (itemId: number, action: string, write: Write, own: Req | null = null) => {
    const recorded = recordedDecision(action, write);
    decisions.push({
      id: nextId(decisions),
      item_id: itemId,
      action,
      summary: recorded.summary,
      data_json: own === null ? null : filledDocument(recorded.data_json, own),
      created_at: now(),
    });
  };
  const item = (id: unknown, write: 'confirm' | 'deprecate') => {
    const found = items.find((i) => i.id === id);
    if (!found) throw missingItem(write);
    return found;
  };
  const itemFrom = (r: Req, patch: Partial<SavedMemoryItemRow>) =>
    memoryItemRow(nextId(items), {
      type: String(r.type),
      scope: String(r.scope),
      scope_id: (r.scope_id as number) ?? null,
      key: String(r.key),
      value: String(r.value),
      confidence: (r.confidence as number) ?? null,
      ...patch,
    });
  const sameSlot = (a: SavedMemoryItemRow, b: SavedMemoryItemRow) =>
    a.key === b.key && a.scope === b.scope && a.scope_id === b.scope_id;
  // The conflict policy: the item just written or confirmed stays the one active item of its slot.
  const deprecateConflicts = (winner: SavedMemoryItemRow, write: Write) => {
    if (winner.status !== 'active') return [];
    const losers = items
      .filter((o) => o !== winner && o.status === 'active' && sameSlot(o, winner))
      .sort((a, b) => b.id - a.id);
    for (const other of losers) {
      other.status = 'deprecated';
      decide(other.id, 'auto_deprecated_conflict', write, { winner_item_id: winner.id });
    }
    const ids = losers.map((o) => o.id);
    if (ids.length) decide(winner.id, 'conflict_resolution_winner', write, { deprecated_item_ids: ids });
    return ids;
  };
  const materialise = (p: MemoryProposalRow) => {
    const payload = JSON.parse(p.payload_json) as Req & { memory_item: Req };
    const memory = payload.memory_item;
    const row = itemFrom(memory, {
      source_kind: 'memory_proposal',
      source_id: p.id,
      tags: Array.isArray(memory.tags) ? memory.tags.join(',') : null,
    });
    items.push(row);
    decide(row.id, 'created_from_proposal', 'apply', {
      conflicts_deprecated: deprecateConflicts(row, 'apply'),
      evidence: payload.evidence ?? null,
      proposal_id: p.id,
      proposal_kind: payload.kind ?? null,
      source_message_id: payload.source_message_id ?? null,
      source_thread_id: payload.source_thread_id ?? null,
    });
    return row.id;
  };
  // Review, apply and revert do what the recorded matrix shows for the proposal's type and state.
  const step =
    (cmd: string) =>
    ({ proposalId, req }: Args) => {
      const r = req as Req;
      const action = proposalAction(cmd, r);
      const p = proposals.find((row) => row.id === proposalId);
      if (!p) throw missingProposal(action);
      const apply = latestApply(p);
      const outcome = proposalOutcome(p.proposal_type, stateOf(p, apply), action);
      if (outcome.refusal !== null) throw outcome.refusal;
      const entry = outcome.entry!;
      const before = { reviewed_at: p.reviewed_at, status: p.status };
      const applied = applyDocument(apply);
      const makesItem = (JSON.parse(entry.data_json ?? '{}') as Req).created_saved_memory_item_ids;
      const created = Array.isArray(makesItem) && makesItem.length ? [materialise(p)] : [];
      const keepsReview = p.reviewed_at !== null && !action.startsWith('review');
      p.status = outcome.status;
      p.reviewed_at = outcome.reviewed ? (keepsReview ? p.reviewed_at : now()) : null;
      audit(p, entry, r, {
        // A revert's previous state is what the apply left, as that apply recorded it.
        previous_state: action === 'revert' ? applied.next_state : before,
        restored_state: applied.previous_state,
        apply_action_id: apply?.id,
        created_saved_memory_item_ids: created,
        proposal_type: p.proposal_type,
        source_run_id: p.source_run_id,
        target_scope: p.target_scope,
      });
    };

  backend
    .on('create_memory_proposal', ({ req }) => {
      const r = req as Req;
      const row = proposalRow(nextId(proposals), {
        proposal_type: String(r.proposal_type),
        source_run_id: (r.source_run_id as number) ?? null,
        target_scope: String(r.target_scope),
        payload_json: String(r.payload_json),
        created_at: now(),
      });
      proposals.push(row);
      audit(row, createEntry, createEntry as unknown as Req, {
        proposal_type: row.proposal_type,
        source_run_id: row.source_run_id,
        target_scope: row.target_scope,
      });
      return row.id;
    })
    .on('list_memory_proposals', ({ req }) => {
      const r = req as Req;
      const byActor = (p: MemoryProposalRow) => actions.some((a) => a.proposal_id === p.id && a.actor === r.actor);
      const shown = proposals.filter(
        (p) =>
          (r.status == null || p.status === r.status) &&
          (r.proposal_type == null || p.proposal_type === r.proposal_type) &&
          (r.target_scope == null || p.target_scope === r.target_scope) &&
          (r.actor == null || byActor(p)) &&
          (r.created_from == null || p.created_at >= String(r.created_from)) &&
          (r.created_to == null || p.created_at <= String(r.created_to)),
      );
      return newestFirst(shown).slice(0, (r.limit as number) ?? 100);
    })
    .on('list_memory_proposal_actions', ({ proposalId }) =>
      newestFirst(actions.filter((a) => a.proposal_id === proposalId)),
    )
    .on('list_memory_proposal_actors', () => {
      const counts = new Map<string, number>();
      for (const a of actions) if (a.actor) counts.set(a.actor, (counts.get(a.actor) ?? 0) + 1);
      return [...counts].map(([actor, count]) => ({ actor, count }));
    })
    .on('review_memory_proposal', step('review_memory_proposal'))
    .on('apply_memory_proposal', step('apply_memory_proposal'))
    .on('revert_memory_proposal', step('revert_memory_proposal'))
    .on('create_saved_memory_item', ({ req }) => {
      const r = req as Req;
      const refused = createRefusal(r);
      if (refused !== null) throw refused;
      const row = itemFrom(r, {
        source_kind: (r.source_kind as string) ?? 'manual',
        source_id: (r.source_id as number) ?? null,
        tags: (r.tags as string) ?? null,
        pinned: Boolean(r.pinned),
        created_at: now(),
      });
      row.updated_at = row.created_at;
      items.push(row);
      decide(row.id, 'created', 'create', { conflicts_deprecated: deprecateConflicts(row, 'create') });
      return row.id;
    })
    .on('update_saved_memory_item', ({ itemId, req }) => {
      const r = req as Req;
      const row = items.find((i) => i.id === itemId);
      const next = { ...row } as Record<string, unknown>;
      for (const [key, value] of Object.entries(r)) if (value !== undefined) next[key] = value;
      const refused = updateRefusal(r, row ? next : null);
      if (refused !== null) throw refused;
      Object.assign(row!, next, { updated_at: now() });
      const deprecated = deprecateConflicts(row!, 'update');
      decide(row!.id, 'updated', 'update', { conflicts_deprecated: deprecated, key: row!.key, status: row!.status });
    })
    .on('confirm_saved_memory_item', ({ itemId }) => {
      const row = item(itemId, 'confirm');
      row.status = 'active';
      row.last_confirmed_at = now();
      row.updated_at = row.last_confirmed_at;
      decide(row.id, 'confirmed', 'confirm', { conflicts_deprecated: deprecateConflicts(row, 'confirm') });
    })
    .on('deprecate_saved_memory_item', ({ itemId }) => {
      const row = item(itemId, 'deprecate');
      row.status = 'deprecated';
      row.updated_at = now();
      decide(row.id, 'deprecated_manual', 'deprecate');
    })
    .on('list_saved_memory_items', ({ req }) => {
      const r = req as Req;
      const shown = items.filter(
        (i) =>
          (r.scope == null || i.scope === r.scope) &&
          (r.type == null || i.type === r.type) &&
          (r.status == null || i.status === r.status) &&
          (r.pinned == null || i.pinned === r.pinned),
      );
      return [...shown].sort((a, b) => b.updated_at.localeCompare(a.updated_at) || b.id - a.id).map((i) => ({ ...i }));
    })
    .on('list_saved_memory_decisions', ({ req }) =>
      newestFirst(decisions.filter((d) => d.item_id === (req as Req).item_id)),
    )
    .on('get_memory_health', (): MemoryHealthExport => {
      const active = items.filter((i) => i.status === 'active');
      const groups: MemoryHealthExport['conflicts'] = [];
      for (const row of [...active].sort((a, b) => a.id - b.id)) {
        const group = groups.find((g) => g.key === row.key && g.scope === row.scope && g.scope_id === row.scope_id);
        if (group) {
          group.item_ids.push(row.id);
          group.values.push(row.value);
        } else
          groups.push({
            key: row.key,
            scope: row.scope,
            scope_id: row.scope_id,
            item_ids: [row.id],
            values: [row.value],
          });
      }
      const conflicts = groups.filter((g) => g.item_ids.length > 1);
      return {
        active_count: active.length,
        deprecated_count: items.length - active.length,
        pending_proposal_count: proposals.filter((p) => p.status === 'pending').length,
        old_unconfirmed_count: 0,
        conflict_count: conflicts.length,
        conflicts,
      };
    })
    .on('get_memory_explainability_stats', () => stats)
    .on('build_saved_memory_injection', ({ req }) => {
      const r = req as Req;
      const fits = (i: SavedMemoryItemRow) =>
        i.scope === 'global' ||
        i.scope_id === null ||
        (i.scope === 'project' && i.scope_id === r.project_id) ||
        (i.scope === 'thread' && i.scope_id === r.thread_id);
      const chosen = items.filter((i) => i.status === 'active' && fits(i));
      const selected = chosen.map((i) => ({
        id: i.id,
        type: i.type,
        scope: i.scope,
        scope_id: i.scope_id,
        key: i.key,
        value_preview: i.value,
        confidence: i.confidence,
        pinned: i.pinned,
      }));
      const totalChars = chosen.reduce((sum, i) => sum + i.key.length + i.value.length, 0);
      return {
        payload: '',
        item_ids: chosen.map((i) => i.id),
        selected_count: chosen.length,
        token_estimate: Math.ceil(totalChars / 4),
        total_chars: totalChars,
        truncated: false,
        max_items: (r.max_items as number) ?? 24,
        max_chars: (r.max_chars as number) ?? 32000,
        items: selected,
        considered_count: items.length,
        excluded_count: items.length - chosen.length,
        activation_trace: [],
      };
    });
  return { proposals, actions, items, decisions };
}

// Answers every call to one command with a refusal, for the error paths of a page.
export function failCommand(name: string, text: string) {
  backend.on(name, () => {
    throw text;
  });
}

export function callsOf(name: string): Args[] {
  return backend.calls.filter((c) => c.name === name).map((c) => c.args);
}
