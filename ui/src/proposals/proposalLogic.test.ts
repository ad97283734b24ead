import { describe, expect, it } from 'vitest';
import { proposalRow } from '../test-support/memoryBackend';
import {
  actionTone,
  auditDataView,
  bulkPlan,
  buildListRequest,
  filtersActive,
  INITIAL_FILTERS,
  payloadSummary,
  proposalIdParam,
  requestedActionsLine,
  targetLine,
} from './proposalLogic';

describe('the list request', () => {
  it('sends null for "all" and a whole-day range for the dates', () => {
    expect(
      buildListRequest({
        ...INITIAL_FILTERS,
        status: 'pending',
        actor: 'user',
        dateFrom: '2026-02-23',
        dateTo: ' 2026-02-23 ',
      }),
    ).toEqual({
      status: 'pending',
      proposal_type: null,
      target_scope: null,
      actor: 'user',
      created_from: '2026-02-23T00:00:00Z',
      created_to: '2026-02-23T23:59:59Z',
      limit: 200,
      offset: 0,
    });
  });

  it.each([
    ['nothing set', {}, false],
    ['only the status', { status: 'pending' }, false],
    ['a type', { type: 'cluster' }, true],
    ['a start date', { dateFrom: '2026-01-01' }, true],
  ])('filters are active with %s: %s', (_case, patch, active) => {
    expect(filtersActive({ ...INITIAL_FILTERS, ...patch })).toBe(active);
  });
});

describe('payload summaries', () => {
  it('show the target and at most three actions', () => {
    const summary = payloadSummary('{"target_name":"Deploys","target_id":4,"requested_actions":["a","b","c","d"]}');
    expect(targetLine(summary)).toBe('target: Deploys (#4)');
    expect(requestedActionsLine(summary)).toBe('requested actions: 4 (a, b, c, ...)');
    const invalid = payloadSummary('not json');
    expect(targetLine(invalid)).toBe('target: - (#-)');
    expect(requestedActionsLine(invalid)).toBe('requested actions: 0 ()');
  });
});

describe('bulk eligibility', () => {
  const loaded = [
    proposalRow(1, { proposal_type: 'saved_memory', status: 'accepted' }),
    proposalRow(2, { proposal_type: 'saved_memory', status: 'pending' }),
    proposalRow(3, { status: 'rejected' }),
    proposalRow(4, { status: 'applied' }),
    proposalRow(5, { status: 'pending' }),
  ];
  const ticked = new Set([1, 2, 3, 4]);
  it.each([
    [
      'apply',
      [1],
      [
        '#2: saved memory proposals must be accepted first',
        '#3: rejected proposals cannot be applied',
        '#4: already applied',
      ],
    ],
    ['accepted', [2, 3, 4], ['#1: already accepted']],
    ['rejected', [1, 2, 4], ['#3: already rejected']],
    ['revert_apply', [4], ['#1: not in applied status', '#2: not in applied status', '#3: not in applied status']],
  ] as const)('%s', (kind, eligible, skipped) => {
    const plan = bulkPlan(kind, loaded, ticked);
    expect(plan.eligible.map((p) => p.id)).toEqual(eligible);
    expect(plan.skipped.map((s) => `#${s.id}: ${s.reason}`)).toEqual(skipped);
  });
});

describe('audit data', () => {
  it('cuts a document of more than 12 lines to 10 and a line "..."', () => {
    const long = JSON.stringify(Object.fromEntries(Array.from({ length: 11 }, (_, i) => [`k${i}`, i])));
    const view = auditDataView(long);
    expect(view.full.split('\n')).toHaveLength(13);
    expect(view.short!.split('\n')).toEqual([...view.full.split('\n').slice(0, 10), '...']);
    expect(auditDataView('{"before":"pending"}').short).toBeNull();
    expect(auditDataView('plain text').full).toBe('plain text');
    expect(auditDataView('x'.repeat(701)).short).toBe(`${'x'.repeat(701)}\n...`);
  });

  it.each([
    ['review:accepted', 'green'],
    ['review:rejected', 'red'],
    ['apply', 'blue'],
    ['revert_apply', 'amber'],
    ['create', 'grey'],
  ])('%s is %s', (action, tone) => expect(actionTone(action)).toBe(tone));
});

it.each([
  ['12', 12],
  ['abc', null],
  ['', null],
  [null, null],
])('proposalId %j reads as %j', (value, id) => expect(proposalIdParam(value)).toBe(id));
