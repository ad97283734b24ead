// Writes the memory rule matrices as request files for record-replies.mjs: every review, apply and
// revert on a proposal of each type in each status it can reach, and the item writes on each kind of
// bad input, alone and in pairs (the pairs show which check comes first). Each proposal and item is
// fresh, so one cell never sees another's rows; the fake reads its rules from the recorded replies.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const CAPSULE = [
  { cmd: 'create_capsule_entry', args: { name: 'Recorded', path: 'recorded.db', description: null, color: null } },
  { cmd: 'create_capsule', args: { path: 'recorded.db', passphrase: 'recorded passphrase' } },
];
const BY_USER = { actor: 'user', notes: null };

const PROPOSALS = {
  summary: { proposal_type: 'summary', source_run_id: null, target_scope: 'thread', payload_json: '{}' },
  saved_memory: {
    proposal_type: 'saved_memory',
    source_run_id: null,
    target_scope: 'global',
    payload_json: JSON.stringify({
      memory_item: {
        type: 'preference',
        scope: 'global',
        scope_id: null,
        key: 'survey.units',
        value: 'metres',
        confidence: 0.9,
        tags: ['units'],
      },
    }),
  },
};

const review = (status) => ({ cmd: 'review_memory_proposal', req: { status, ...BY_USER } });
const apply = { cmd: 'apply_memory_proposal', req: BY_USER };
const revert = { cmd: 'revert_memory_proposal', req: BY_USER };

// How a fresh proposal reaches each status; a saved-memory proposal is only ever applied once accepted.
const PROPOSAL_STATES = {
  summary: {
    pending: [],
    accepted: [review('accepted')],
    rejected: [review('rejected')],
    'applied from pending': [apply],
    'applied from accepted': [review('accepted'), apply],
  },
  saved_memory: {
    pending: [],
    accepted: [review('accepted')],
    rejected: [review('rejected')],
    'applied from accepted': [review('accepted'), apply],
  },
};
const PROPOSAL_ACTIONS = {
  'review accepted': review('accepted'),
  'review rejected': review('rejected'),
  // A status that is no verdict.
  'review applied': review('applied'),
  apply,
  revert,
};

function proposalRequests() {
  const out = [...CAPSULE];
  const on = (id, { cmd, req }, as = null) => ({ as, cmd, args: { proposalId: id, req } });
  let id = 0;
  for (const [type, states] of Object.entries(PROPOSAL_STATES))
    for (const [state, steps] of Object.entries(states))
      for (const [action, step] of Object.entries(PROPOSAL_ACTIONS)) {
        id += 1;
        const cell = `${type} ${state}: ${action}`;
        out.push({ as: null, cmd: 'create_memory_proposal', args: { req: PROPOSALS[type] } });
        out.push(...steps.map((s) => on(id, s)));
        out.push(on(id, step, cell));
        // The newest proposal is this cell's: its status after, and its audit trail.
        out.push({ as: `${cell} → proposal`, cmd: 'list_memory_proposals', args: { req: { limit: 1 } } });
        out.push({ as: `${cell} → trail`, cmd: 'list_memory_proposal_actions', args: { proposalId: id } });
      }
  for (const [action, step] of Object.entries(PROPOSAL_ACTIONS)) out.push(on(99, step, `missing: ${action}`));
  // The decisions of the first item a saved-memory apply made; the later applies of the same item
  // deprecate it.
  out.push({ as: 'decisions: apply → first item', cmd: 'list_saved_memory_decisions', args: { req: { item_id: 1 } } });
  return out;
}

const ITEM = { type: 'rule', scope: 'global', key: 'k', value: 'v' };
// One kind of bad input each, as a change to a good create or update request.
const CREATE_FAULTS = {
  'type unknown': { type: 'wish' },
  'scope unknown': { scope: 'planet' },
  'key blank': { key: ' ' },
  'value blank': { value: ' ' },
  'scope id out of place': { scope_id: 3 },
};
const UPDATE_FAULTS = {
  'type unknown': { type: 'wish' },
  'scope unknown': { scope: 'planet' },
  'status unknown': { status: 'pending' },
  'key blank': { key: ' ' },
  'value blank': { value: ' ' },
  'scope id out of place': { scope: 'project' },
};
// Two faults in one request, except where both change the same field (the second would hide the first).
const pairs = (faults) => {
  const names = Object.keys(faults);
  const apart = (a, b) => Object.keys(faults[a]).every((key) => !(key in faults[b]));
  return names.flatMap((a, i) =>
    names
      .slice(i + 1)
      .filter((b) => apart(a, b))
      .map((b) => [a, b]),
  );
};

function itemRequests() {
  const out = [...CAPSULE];
  let id = 0;
  const create = (req, as = null) => {
    id += 1;
    out.push({ as, cmd: 'create_saved_memory_item', args: { req } });
  };
  const check = (req, as) => out.push({ as, cmd: 'create_saved_memory_item', args: { req } });
  const decisions = (itemId, as) =>
    out.push({ as, cmd: 'list_saved_memory_decisions', args: { req: { item_id: itemId } } });

  // Updates, each on a fresh global item: statuses, scope moves, then the faults alone and in pairs.
  const update = (req, as) => {
    create(ITEM);
    out.push({ as, cmd: 'update_saved_memory_item', args: { itemId: id, req } });
  };
  for (const status of ['active', 'deprecated', 'pending']) update({ status }, `update: status ${status}`);
  for (const scope of ['global', 'project', 'thread'])
    for (const scopeId of [undefined, null, 3]) {
      const req = scopeId === undefined ? { scope } : { scope, scope_id: scopeId };
      update(req, `update: scope ${scope}, scope id ${scopeId === undefined ? 'unsent' : (scopeId ?? 'none')}`);
    }
  for (const [fault, change] of Object.entries(UPDATE_FAULTS)) update(change, `update: ${fault}`);
  for (const [a, b] of pairs(UPDATE_FAULTS))
    update({ ...UPDATE_FAULTS[a], ...UPDATE_FAULTS[b] }, `update: ${a} and ${b}`);
  for (const [fault, change] of Object.entries(UPDATE_FAULTS))
    out.push({
      as: `update: missing and ${fault}`,
      cmd: 'update_saved_memory_item',
      args: { itemId: 999, req: change },
    });
  out.push({ as: 'update: missing', cmd: 'update_saved_memory_item', args: { itemId: 999, req: { value: 'w' } } });
  out.push({ as: 'confirm: missing', cmd: 'confirm_saved_memory_item', args: { itemId: 999 } });
  out.push({ as: 'deprecate: missing', cmd: 'deprecate_saved_memory_item', args: { itemId: 999 } });

  // The decisions each write leaves: a second item in the slot of a first deprecates it, confirming
  // the first deprecates the second, a third moved into the slot by an update deprecates the first,
  // and a manual deprecation.
  create({ ...ITEM, key: 'slot' }, 'decisions: create');
  const first = id;
  create({ ...ITEM, key: 'slot' }, 'decisions: create second');
  const second = id;
  decisions(first, 'decisions: create → first');
  decisions(second, 'decisions: create → second');
  out.push({ as: 'decisions: confirm', cmd: 'confirm_saved_memory_item', args: { itemId: first } });
  decisions(first, 'decisions: confirm → first');
  decisions(second, 'decisions: confirm → second');
  create({ ...ITEM, key: 'elsewhere' }, 'decisions: create third');
  const third = id;
  out.push({ as: 'decisions: update', cmd: 'update_saved_memory_item', args: { itemId: third, req: { key: 'slot' } } });
  decisions(first, 'decisions: update → first');
  decisions(third, 'decisions: update → third');
  out.push({ as: 'decisions: deprecate', cmd: 'deprecate_saved_memory_item', args: { itemId: third } });
  decisions(third, 'decisions: deprecate → third');

  // Last, as no request after them reads an id: which types, scopes and scope ids a create takes.
  for (const type of ['preference', 'rule', 'commitment', 'heuristic', 'wish'])
    check({ ...ITEM, type }, `create: type ${type}`);
  for (const scope of ['global', 'project', 'thread', 'planet'])
    for (const scopeId of [null, 3])
      check({ ...ITEM, scope, scope_id: scopeId }, `create: scope ${scope}, scope id ${scopeId ?? 'none'}`);
  for (const [fault, change] of Object.entries(CREATE_FAULTS)) check({ ...ITEM, ...change }, `create: ${fault}`);
  for (const [a, b] of pairs(CREATE_FAULTS))
    check({ ...ITEM, ...CREATE_FAULTS[a], ...CREATE_FAULTS[b] }, `create: ${a} and ${b}`);
  return out;
}

export function writeRuleRequests(folder) {
  for (const [name, requests] of [
    ['memoryProposalRules', proposalRequests()],
    ['memoryItemRules', itemRequests()],
  ])
    writeFileSync(join(folder, `${name}.requests.jsonl`), requests.map((r) => JSON.stringify(r)).join('\n') + '\n');
}
