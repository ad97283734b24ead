// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { STORAGE_KEYS } from '../../lib/storageKeys';
import { run } from '../../test-support/searchFixtures';
import {
  averageDuration,
  chipText,
  consistencyChips,
  diffCopyText,
  diffPosition,
  failureReasons,
  initialChoice,
  lineDiff,
  outputsMatch,
  proposalSeed,
  readPinEntry,
  sideText,
  sortRuns,
  statusLine,
  stepDiff,
  tokenTotals,
  writePinEntry,
} from './comparisonView';

const ids = (runs: Array<{ id: number }>) => runs.map((r) => r.id);

describe('figures and checks', () => {
  const runs = [
    run({
      id: 1,
      status: 'succeeded',
      duration_ms: 10,
      tokens_in: 5,
      tokens_out: 7,
      provider: 'a',
      model: 'm',
      request_json: '{"temperature":0.70004}',
    }),
    run({
      id: 2,
      status: 'failed',
      duration_ms: 15,
      tokens_out: 3,
      provider: null,
      model: 'm',
      request_json: '{"sampling":{"temperature":0.7}}',
      error_text: '\n  boom  \nmore',
    }),
    run({ id: 3, status: 'queued', provider: 'a', model: 'm', request_json: 'not json' }),
    run({ id: 4, status: 'failed', error_text: 'other' }),
    run({ id: 5, status: 'failed', error_text: 'boom' }),
  ];

  it('counts statuses, averages known durations and sums known tokens', () => {
    expect(statusLine(runs)).toBe('ok 1 / queued 1 / failed 3');
    expect(averageDuration(runs)).toBe('13 ms');
    expect(averageDuration([run({ duration_ms: null })])).toBe('-');
    expect(tokenTotals(runs)).toBe('in 5 / out 10');
  });

  it('treats a missing provider as a value of its own and skips runs without a temperature', () => {
    expect(consistencyChips(runs).map(chipText)).toEqual([
      'provider mismatch (2)',
      'model mismatch (2)',
      'temp aligned (1)',
    ]);
    expect(consistencyChips(runs.slice(0, 1)).map(chipText)).toEqual([
      'provider aligned (1)',
      'model aligned (1)',
      'temp aligned (1)',
    ]);
  });

  it('lists failure reasons by frequency, ties in order of first appearance', () => {
    expect(
      failureReasons([
        ...runs,
        run({ status: 'failed', error_text: '  ' }),
        run({ status: 'failed', error_text: 'other' }),
      ]),
    ).toEqual([
      { reason: 'boom', count: 2 },
      { reason: 'other', count: 2 },
      { reason: 'unknown failure', count: 1 },
    ]);
  });
});

describe('sortRuns', () => {
  const runs = [
    run({ id: 1, status: 'succeeded', duration_ms: 30, tokens_out: null, model: 'b', created_at: '2026-01-02' }),
    run({ id: 2, status: 'odd', duration_ms: null, tokens_out: 4, model: null, created_at: '2026-01-03' }),
    run({ id: 3, status: 'queued', duration_ms: 5, tokens_out: 9, model: 'a', created_at: '2026-01-01' }),
    run({ id: 4, status: 'failed', duration_ms: 0, tokens_out: 0, model: 'c', created_at: '2026-01-04' }),
    run({ id: 5, status: 'running', duration_ms: 5, tokens_out: 1, model: 'a', created_at: '2026-01-05' }),
  ];
  it.each([
    ['status', 'asc', [4, 3, 5, 1, 2]],
    ['status', 'desc', [2, 1, 5, 3, 4]],
    ['duration', 'asc', [2, 4, 3, 5, 1]],
    ['tokens_out', 'desc', [3, 2, 5, 4, 1]],
    ['model', 'asc', [2, 3, 5, 1, 4]],
    ['created_at', 'desc', [5, 4, 2, 1, 3]],
  ] as const)('%s %s', (key, direction, order) => expect(ids(sortRuns(runs, key, direction))).toEqual(order));
});

describe('line diff', () => {
  const five = (third: string) => ['one', 'two', third, 'four', 'five'].join('\n');

  it('pairs lines by position, accepts CR LF and pads the shorter side', () => {
    expect(lineDiff('a\r\nb', 'a\nc\nd')).toEqual([
      { line: 1, left: 'a', right: 'a', changed: false },
      { line: 2, left: 'b', right: 'c', changed: true },
      { line: 3, left: '', right: 'd', changed: true },
    ]);
  });

  it('five lines differing in the third: one changed row, position 1/1, one copied block naming line 3', () => {
    const rows = lineDiff(five('three'), five('THREE'));
    const changed = rows.filter((r) => r.changed);
    expect(changed.map((r) => r.line)).toEqual([3]);
    expect(diffPosition(0, changed.length)).toBe('1/1');
    expect(diffCopyText(rows)).toBe('line 3\nL: three\nR: THREE');
  });

  it('copies rows apart by a blank line, a blank for an empty side; nothing without changes', () => {
    expect(diffCopyText(lineDiff('x\ny', 'z'))).toBe('line 1\nL: x\nR: z\n\nline 2\nL: y\nR:  ');
    expect(diffCopyText(lineDiff('same', 'same'))).toBe('');
  });

  it('steps through changed rows with wrap-around', () => {
    expect([stepDiff(0, 3, 1), stepDiff(2, 3, 1), stepDiff(0, 3, -1), stepDiff(0, 0, 1)]).toEqual([1, 0, 2, 0]);
    expect(diffPosition(0, 0)).toBe('0/0');
  });

  it('compares the trimmed output, else output document, else error text', () => {
    expect(sideText(run({ output_text: ' hi \n' }))).toBe('hi');
    expect(sideText(run({ output_text: '', output_json: '{"a":1}' }))).toBe('{"a":1}');
    expect(sideText(run({ error_text: 'bad' }))).toBe('bad');
    expect(sideText(null)).toBe('');
    expect([outputsMatch('a', 'a'), outputsMatch('', ''), outputsMatch('a', 'b')]).toEqual([true, false, false]);
  });
});

describe('pins', () => {
  it('merges one group into the stored object and reads back only well-formed entries', () => {
    localStorage.setItem(
      STORAGE_KEYS.comparisonPinnedRuns,
      JSON.stringify({ '9': { leftRunId: 1, rightRunId: 2, leftPinned: false, rightPinned: true } }),
    );
    writePinEntry(4, { leftRunId: 5, rightRunId: 6, leftPinned: true, rightPinned: false });
    expect(JSON.parse(localStorage.getItem(STORAGE_KEYS.comparisonPinnedRuns)!)).toEqual({
      '9': { leftRunId: 1, rightRunId: 2, leftPinned: false, rightPinned: true },
      '4': { leftRunId: 5, rightRunId: 6, leftPinned: true, rightPinned: false },
    });
    expect(readPinEntry(9)).toEqual({ leftRunId: 1, rightRunId: 2, leftPinned: false, rightPinned: true });
    expect(readPinEntry(3)).toBeNull();
    localStorage.setItem(STORAGE_KEYS.comparisonPinnedRuns, '[1]');
    expect(readPinEntry(9)).toBeNull();
  });

  it.each([
    [
      'defaults without an entry',
      [7, 8, 9],
      null,
      { leftRunId: 7, rightRunId: 8, leftPinned: false, rightPinned: false },
    ],
    ['one run on both sides', [7], null, { leftRunId: 7, rightRunId: 7, leftPinned: false, rightPinned: false }],
    [
      'a pinned side keeps its run',
      [7, 8, 9],
      { leftRunId: 8, rightRunId: 9, leftPinned: false, rightPinned: true },
      { leftRunId: 7, rightRunId: 9, leftPinned: false, rightPinned: true },
    ],
    [
      'a pin on a run no longer in the group falls back',
      [7, 8],
      { leftRunId: 3, rightRunId: 8, leftPinned: true, rightPinned: false },
      { leftRunId: 7, rightRunId: 8, leftPinned: false, rightPinned: false },
    ],
  ] as const)('initial choice: %s', (_case, runIds, stored, expected) =>
    expect(initialChoice(runIds, stored)).toEqual(expected),
  );
});

describe('proposalSeed', () => {
  it.each([
    ['thread', run({ id: 3, thread_id: 8, project_id: 2, model: 'm' }), 'thread', 8, 'm'],
    ['project', run({ id: 3, project_id: 2, provider: 'p' }), 'project', 2, 'p'],
    ['global', run({ id: 3 }), 'global', 3, 'run-3'],
  ] as const)('targets the %s', (_case, r, scope, id, name) => {
    const seed = proposalSeed(r, 12);
    expect([seed.targetScope, seed.targetId, seed.targetName, seed.sourceRunId, seed.defaultProposalType]).toEqual([
      scope,
      id,
      name,
      3,
      'summary',
    ]);
  });

  it('previews the first 4000 characters of the output', () => {
    const seed = proposalSeed(run({ id: 3, output_text: 'x'.repeat(5000), status: 'queued' }), 12);
    expect(Object.keys(seed.payload)).toEqual([
      'kind',
      'comparison_group_id',
      'source_run_id',
      'model',
      'provider',
      'status',
      'output_preview',
      'requested_actions',
    ]);
    expect((seed.payload.output_preview as string).length).toBe(4000);
    expect(seed.payload.requested_actions).toEqual(['extract_summary', 'link_to_related_threads', 'tag_key_topics']);
  });
});
