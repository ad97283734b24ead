// An in-memory stand-in for the memory commands, behind the fake command bridge: proposals with
// their audit trail and review/apply/revert rules, saved memory items with decisions, health,
// explainability statistics and the injection preview. Refusals are the back end's own, as recorded
// (recordedReplies.ts); memoryBackend.test.ts replays the recorded requests against these rules.
import type {
  MemoryExplainabilityStatsRow,
  MemoryHealthExport,
  MemoryProposalActionRow,
  MemoryProposalRow,
  SavedMemoryDecisionRow,
  SavedMemoryItemRow,
} from '../lib/memoryRecords';
import { backend } from './fakeBackend';
import { MEMORY_REVIEW, recordedRefusal } from './recordedReplies';

type Args = Record<string, unknown>;
type Req = Record<string, unknown>;

const refusal = (as: string) => recordedRefusal(MEMORY_REVIEW, as);
const SCOPES = ['global', 'project', 'thread'];
const TYPES = ['preference', 'rule', 'commitment', 'heuristic'];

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
  const now = () => `2026-03-01T12:00:${String(clock++ % 60).padStart(2, '0')}.000Z`;
  const nextId = (rows: Array<{ id: number }>) => rows.reduce((max, r) => Math.max(max, r.id), 0) + 1;

  const proposal = (id: unknown) => {
    const found = proposals.find((p) => p.id === id);
    if (!found) throw refusal('apply a proposal that does not exist');
    return found;
  };
  const item = (id: unknown) => {
    const found = items.find((i) => i.id === id);
    if (!found) throw refusal('confirm an item that does not exist');
    return found;
  };
  const audit = (p: MemoryProposalRow, action: string, req: Req, data: unknown) => {
    actions.push({
      id: nextId(actions),
      proposal_id: p.id,
      action,
      actor: (req.actor as string) ?? null,
      notes: (req.notes as string) ?? null,
      data_json: JSON.stringify(data),
      created_at: now(),
    });
  };
  const decide = (itemId: number, action: string, summary: string, data: Req | null = null) => {
    const data_json = data === null ? null : JSON.stringify(data);
    decisions.push({ id: nextId(decisions), item_id: itemId, action, summary, data_json, created_at: now() });
  };
  const checkScope = (scope: unknown, scopeId: unknown) => {
    if (!SCOPES.includes(String(scope))) throw refusal('create an item of no known scope');
    if (scope === 'global' && scopeId != null) throw refusal('create a global item with a scope id');
    if (scope !== 'global' && scopeId == null) throw refusal('create a project item without a scope id');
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
  const deprecateConflicts = (winner: SavedMemoryItemRow) => {
    if (winner.status !== 'active') return [];
    const losers = items
      .filter((o) => o !== winner && o.status === 'active' && sameSlot(o, winner))
      .sort((a, b) => b.id - a.id);
    for (const other of losers) {
      other.status = 'deprecated';
      decide(other.id, 'auto_deprecated_conflict', 'Deprecated due to conflict with a newer active item.');
    }
    return losers.map((o) => o.id);
  };
  const newestFirst = <T extends { id: number; created_at: string }>(rows: T[]) =>
    [...rows].sort((a, b) => b.created_at.localeCompare(a.created_at) || b.id - a.id);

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
      audit(row, 'create', { actor: 'user' }, {});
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
    .on('review_memory_proposal', ({ proposalId, req }) => {
      const r = req as Req;
      const p = proposal(proposalId);
      if (r.status !== 'accepted' && r.status !== 'rejected') throw refusal('review with a status that is no verdict');
      const before = p.status;
      p.status = String(r.status);
      p.reviewed_at = now();
      audit(p, `review:${p.status}`, r, { before, after: p.status });
    })
    .on('apply_memory_proposal', ({ proposalId, req }) => {
      const p = proposal(proposalId);
      if (p.status === 'rejected') throw refusal('apply a rejected proposal');
      if (p.status === 'applied') throw refusal('apply a proposal twice');
      if (p.proposal_type === 'saved_memory') {
        if (p.status !== 'accepted') throw refusal('apply a saved-memory proposal before it is accepted');
        const memory = (JSON.parse(p.payload_json) as { memory_item: Req }).memory_item;
        items.push(
          itemFrom(memory, {
            source_kind: 'memory_proposal',
            source_id: p.id,
            tags: Array.isArray(memory.tags) ? memory.tags.join(',') : null,
          }),
        );
      }
      audit(p, 'apply', req as Req, { before: p.status });
      p.status = 'applied';
    })
    .on('revert_memory_proposal', ({ proposalId, req }) => {
      const p = proposal(proposalId);
      if (p.status !== 'applied') throw refusal('revert a proposal that is not applied');
      const apply = newestFirst(actions.filter((a) => a.proposal_id === p.id && a.action === 'apply'))[0];
      p.status = (JSON.parse(apply.data_json ?? '{}') as { before: string }).before;
      audit(p, 'revert_apply', req as Req, { after: p.status });
    })
    .on('create_saved_memory_item', ({ req }) => {
      const r = req as Req;
      if (!TYPES.includes(String(r.type))) throw refusal('create an item of no known type');
      checkScope(r.scope, r.scope_id);
      const row = itemFrom(r, {
        source_kind: (r.source_kind as string) ?? 'manual',
        source_id: (r.source_id as number) ?? null,
        tags: (r.tags as string) ?? null,
        pinned: Boolean(r.pinned),
        created_at: now(),
      });
      row.updated_at = row.created_at;
      items.push(row);
      const deprecated = deprecateConflicts(row);
      decide(row.id, 'created', 'Created saved memory item.', { conflicts_deprecated: deprecated });
      return row.id;
    })
    .on('update_saved_memory_item', ({ itemId, req }) => {
      const r = req as Req;
      const row = item(itemId);
      const next = { ...row };
      for (const [key, value] of Object.entries(r)) {
        if (value === undefined) continue;
        (next as Record<string, unknown>)[key] = value;
      }
      checkScope(next.scope, next.scope_id);
      if (next.status !== 'active' && next.status !== 'deprecated')
        throw refusal('update an item to a status that is neither active nor deprecated');
      Object.assign(row, next, { updated_at: now() });
      const deprecated = deprecateConflicts(row);
      decide(row.id, 'updated', 'Updated saved memory item.', { conflicts_deprecated: deprecated });
    })
    .on('confirm_saved_memory_item', ({ itemId }) => {
      const row = item(itemId);
      row.status = 'active';
      row.last_confirmed_at = now();
      row.updated_at = row.last_confirmed_at;
      const deprecated = deprecateConflicts(row);
      decide(row.id, 'confirmed', 'Confirmed saved memory item.', { conflicts_deprecated: deprecated });
    })
    .on('deprecate_saved_memory_item', ({ itemId }) => {
      const row = item(itemId);
      row.status = 'deprecated';
      row.updated_at = now();
      decide(row.id, 'deprecated_manual', 'Manually deprecated saved memory item.');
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
