import { describe, expect, it } from 'vitest';
import { memoryItemRow, proposalRow } from '../test-support/memoryBackend';
import { runRow } from '../test-support/trainingBackend';
import { deriveReadiness, EMPTY_DATA, proposalText, type ReadinessData } from './readiness';

const memories = (values: string[]) =>
  values.map((value, i) => memoryItemRow(i + 1, { key: `k${i + 1}`, value, status: 'active' }));
const distinct = (n: number) => Array.from({ length: n }, (_, i) => `fact ${i}`);
const check = (data: Partial<ReadinessData>, label: string) =>
  deriveReadiness({ ...EMPTY_DATA, ...data }).checks.find((c) => c.label === label)!;

describe('readiness checks', () => {
  it('an empty capsule fails every check but the duplicate review, whose counts are 0', () => {
    const r = deriveReadiness(EMPTY_DATA);
    expect(r.checks.map((c) => [c.label, c.ok])).toEqual([
      ['Curated durable memory', false],
      ['Model interaction evidence', false],
      ['Eval baseline', false],
      ['Duplicate review', true],
      ['Dataset split', false],
    ]);
    expect(r.checks[3].detail).toBe('0 duplicate active memory item(s); 0 promoted evidence overlap(s)');
    expect(r.candidateCount).toBe(0);
    expect(r.report.status).toBe('needs_more_curation');
  });

  it.each([
    ['one pair among ten (0.1) passes', [...distinct(8), 'Likes Tea', '  likes   tea '], true, 1],
    ['two pairs among ten (0.2) fail', [...distinct(6), 'a b', 'A  B', 'c', ' C'], false, 2],
  ])('duplicate memories normalised by case and white space: %s', (_name, values, ok, duplicates) => {
    const result = check({ items: memories(values) }, 'Duplicate review');
    expect(result.ok).toBe(ok);
    expect(result.detail.startsWith(`${duplicates} duplicate`)).toBe(true);
  });

  it('a run repeating an active memory is promoted evidence, not a duplicate', () => {
    const r = deriveReadiness({
      ...EMPTY_DATA,
      items: memories(['Use metric units']),
      runs: [runRow(7, { output_text: 'use METRIC units' })],
    });
    expect(r.duplicateMemoryItems).toBe(0);
    expect(r.promotedGroups).toHaveLength(1);
    expect(r.promotedPairs).toBe(1);
    expect(r.promotedGroups[0].sources.map((s) => s.label)).toEqual(['Memory #1: k1', 'Run #7: model-7']);
  });

  it.each([
    ['mean 4.5 puts the run into train and adds an eval candidate', { a: 4, b: 4, c: 5, d: 5 }, 1, 1, 0],
    ['mean 3.5 leaves the run excluded', { a: 3, b: 4, c: 3, d: 4 }, 0, 0, 1],
  ])('a passing result with %s', (_name, scores, train, evalCount, excluded) => {
    const r = deriveReadiness({
      ...EMPTY_DATA,
      runs: [runRow(3)],
      evalResults: [{ id: 'res-1', run_id: 3, scores, pass: true }],
    });
    expect([r.trainCount, r.evalCount]).toEqual([train, evalCount]);
    expect(r.report.source_mix.dataset_train_examples + r.report.source_mix.dataset_eval_examples + excluded).toBe(
      1 + evalCount,
    );
  });

  it('stored decisions and overrides replace split, quality, prompt and response', () => {
    const r = deriveReadiness({
      ...EMPTY_DATA,
      items: memories(['v']),
      decisions: { 'memory:1': { split: 'eval', quality: 'reviewed' } },
      overrides: { 'memory:1': { response: '  ' } },
    });
    expect([r.trainCount, r.evalCount, r.emptyItems]).toEqual([0, 1, 1]);
  });

  it('a proposal reads its payload fields, or the raw text when it does not parse', () => {
    expect(
      proposalText(proposalRow(1, { payload_json: '{"key":"tone","value":"calm","summary":"","other":"x"}' })),
    ).toBe('tone\ncalm');
    expect(proposalText(proposalRow(2, { payload_json: 'not json' }))).toBe('not json');
  });
});
