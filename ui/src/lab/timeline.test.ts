import { describe, expect, it } from 'vitest';
import type { RunRow, SessionRow } from '../lib/commands.gen';
import { proposalRow } from '../test-support/memoryBackend';
import { run } from '../test-support/searchFixtures';
import {
  DEFAULT_TIMELINE_FILTERS,
  groupByDay,
  lastSeenMarker,
  readTimelineFilters,
  shownEvents,
  timelineEvents,
  type TimelineFilters,
} from './timeline';

// Local times, so that day boundaries are the user's.
const local = (day: number, hour: number, minute = 0) => new Date(2026, 0, day, hour, minute).toISOString();
const session = (id: number, started_at: string, kind = 'chat', title: string | null = null): SessionRow => ({
  id,
  thread_id: 1,
  started_at,
  kind,
  title,
});

const events = timelineEvents(
  [session(1, local(3, 9), 'chat', 'Chat Session'), session(2, local(5, 9), '')],
  [
    run({ id: 10, created_at: local(3, 10), status: 'succeeded', model: 'm1' }),
    run({ id: 11, created_at: local(5, 10), status: 'failed', model: null, provider: 'local-ollama' }),
    run({
      id: 12,
      created_at: local(5, 11),
      status: 'succeeded',
      model: null,
      provider: null,
      mode: 'offline',
    } as Partial<RunRow>),
  ],
  [proposalRow(40, { created_at: local(4, 8), proposal_type: 'summary', status: 'pending', source_run_id: 10 })],
  [{ id: 50, proposal_id: 40, action: 'review', actor: 'me', notes: null, data_json: null, created_at: local(4, 9) }],
);

describe('timelineEvents', () => {
  it('labels and details every kind, newest first', () => {
    expect(events.map((e) => [e.label, e.detail])).toEqual([
      ['Run #12', 'succeeded | offline'],
      ['Run #11', 'failed | local-ollama'],
      ['Session #2', 'chat'],
      ['Proposal Action', 'review | me | proposal 40'],
      ['Proposal #40', 'summary | pending | run 10'],
      ['Run #10', 'succeeded | m1'],
      ['Session #1', 'chat | Chat Session'],
    ]);
  });
});

describe('shownEvents', () => {
  const labels = (f: Partial<TimelineFilters>) =>
    shownEvents(events, { ...DEFAULT_TIMELINE_FILTERS, ...f }).map((e) => e.label);
  it.each<[string, Partial<TimelineFilters>, string[]]>([
    [
      'runs off leaves sessions, proposals and actions',
      { showRuns: false },
      ['Session #2', 'Proposal Action', 'Proposal #40', 'Session #1'],
    ],
    [
      'only sessions',
      { showRuns: false, showProposals: false, showProposalActions: false },
      ['Session #2', 'Session #1'],
    ],
    [
      'a day range is inclusive of whole local days',
      { dateFrom: '2026-01-04', dateTo: '2026-01-04' },
      ['Proposal Action', 'Proposal #40'],
    ],
    ['from alone', { dateFrom: '2026-01-05' }, ['Run #12', 'Run #11', 'Session #2']],
    ['search matches label, detail and kind, any case', { detailQuery: '  LOCAL-ollama ' }, ['Run #11']],
    ['search on the kind word', { detailQuery: 'proposal_action' }, ['Proposal Action']],
  ])('%s', (_name, f, expected) => {
    expect(labels(f)).toEqual(expected);
  });
});

describe('readTimelineFilters', () => {
  it.each<[string, unknown, Partial<TimelineFilters>]>([
    ['nothing stored', null, {}],
    ['an array', [1], {}],
    ['members of the wrong type are ignored', { showRuns: 'no', dateFrom: 5, detailQuery: 'x' }, { detailQuery: 'x' }],
    ['good members are taken', { showRuns: false, dateTo: '2026-01-02' }, { showRuns: false, dateTo: '2026-01-02' }],
  ])('%s', (_name, stored, expected) => {
    expect(readTimelineFilters(stored)).toEqual({ ...DEFAULT_TIMELINE_FILTERS, ...expected });
  });
});

describe('groupByDay and the last-seen marker', () => {
  it('groups by local day in order of appearance', () => {
    expect(groupByDay(events).map((g) => [g.day, g.events.length])).toEqual([
      [new Date(2026, 0, 5).toLocaleDateString(), 3],
      [new Date(2026, 0, 4).toLocaleDateString(), 2],
      [new Date(2026, 0, 3).toLocaleDateString(), 2],
    ]);
  });

  it.each([
    ['no visit stored', null, null],
    ['an unreadable visit', 'yesterday', null],
    ['above the first event at or before the visit', local(4, 9), 'action-50'],
    ['everything newer: no marker', local(1, 0), null],
    ['nothing newer: the marker stands at the top', local(9, 0), 'run-12'],
  ])('%s', (_name, seen, expected) => {
    expect(lastSeenMarker(events, seen)).toBe(expected);
  });
});
