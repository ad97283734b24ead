import { describe, expect, it } from 'vitest';
import type { EvalSuiteVersionRow } from '../lib/commands.gen';
import { runRow } from '../test-support/trainingBackend';
import type { EvalResult, EvalScores } from './evalModel';
import {
  gateChecks,
  gateMetrics,
  gatePasses,
  gateReport,
  keyedResults,
  modelKeys,
  START_THRESHOLDS,
  suiteCaseCount,
  type GateInput,
} from './qualityGate';

const suite: EvalSuiteVersionRow = {
  suite_version_id: 's1',
  label: 'Core Quality',
  version: 2,
  content_hash: 'h',
  created_at: '',
  cases_json: JSON.stringify([{ id: 'a' }, { id: 'b' }, { id: 'c' }, { id: 'd' }]),
};
const runs = [runRow(1, { provider: 'ollama', model: 'base' }), runRow(2, { provider: 'ollama', model: 'tuned' })];
let n = 0;
const result = (run_id: number, case_id: string, s: EvalScores, pass: boolean, suiteId = 's1'): EvalResult => ({
  id: String(n++),
  case_id,
  run_id,
  created_at: '',
  notes: '',
  pass,
  scores: s,
  suite_version_id: suiteId,
});
const all = (v: number): EvalScores => ({ truth: v, love: v, wisdom: v, usefulness: v });

function gate(candidatePasses: boolean[]) {
  const cases = ['a', 'b', 'c', 'd'];
  const results = [
    ...cases.map((c) => result(1, c, all(4.2), true)),
    ...cases.map((c, i) => result(2, c, all(4.1), candidatePasses[i])),
    result(2, 'a', all(1), false, 'other-suite'),
  ];
  const keyed = keyedResults(results, 's1', runs);
  const keys = modelKeys(keyed);
  const input: GateInput = {
    baselineKey: keys[0],
    candidateKey: keys[1] ?? '',
    baseline: gateMetrics(keyed, keys[0]),
    candidate: gateMetrics(keyed, keys[1] ?? ''),
    suiteCases: suiteCaseCount(suite),
    thresholds: START_THRESHOLDS,
  };
  const checks = gateChecks(input);
  return { input, checks, passed: gatePasses(input, checks) };
}

describe('quality gate', () => {
  it('passes with full coverage, overall 4.10, 80% passing and small regressions', () => {
    const { input, checks, passed } = gate([true, true, true, true]);
    expect(input.baselineKey).toBe('ollama / base');
    expect(input.candidate).toMatchObject({ count: 4, caseCount: 4, passRate: 100 });
    expect(input.candidate.overall).toBeCloseTo(4.1);
    expect(checks.map((c) => c.label)).toEqual([
      'Baseline covers all 4 suite cases',
      'Candidate covers all 4 suite cases',
      'Baseline and candidate are different models',
      'Overall average ≥ 4.00',
      'Pass rate ≥ 80%',
      'truth regression ≤ 0.25',
      'love regression ≤ 0.25',
      'wisdom regression ≤ 0.25',
      'usefulness regression ≤ 0.25',
    ]);
    expect(passed).toBe(true);
  });

  it('fails when only 3 of 4 candidate results pass (75%)', () => {
    const { checks, passed } = gate([true, true, false, true]);
    expect(checks.find((c) => c.label.startsWith('Pass rate'))?.pass).toBe(false);
    expect(passed).toBe(false);
  });

  it('with one model scored leaves the candidate empty and fails the different-models check', () => {
    const keyed = keyedResults([result(1, 'a', all(5), true)], 's1', runs);
    const keys = modelKeys(keyed);
    expect(keys).toEqual(['ollama / base']);
    const input: GateInput = {
      baselineKey: keys[0],
      candidateKey: '',
      baseline: gateMetrics(keyed, keys[0]),
      candidate: gateMetrics(keyed, ''),
      suiteCases: 4,
      thresholds: START_THRESHOLDS,
    };
    const checks = gateChecks(input);
    expect(checks[2]).toEqual({ label: 'Baseline and candidate are different models', pass: false });
    expect(input.candidate).toMatchObject({ count: 0, passRate: 0, overall: 0 });
    expect(gatePasses(input, checks)).toBe(false);
  });

  it('fails both coverage checks when the suite is not listed (S = 0)', () => {
    expect(suiteCaseCount(undefined)).toBe(0);
    const { input } = gate([true, true, true, true]);
    const checks = gateChecks({ ...input, suiteCases: 0 });
    expect(checks.slice(0, 2).map((c) => c.pass)).toEqual([false, false]);
    expect(checks[0].label).toBe('Baseline covers all 0 suite cases');
  });

  it('writes the report document in its key order', () => {
    const { input, checks } = gate([true, true, true, true]);
    const report = gateReport(suite, input, checks, new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)));
    expect(Object.keys(report)).toEqual([
      'schema_version',
      'created_at',
      'suite',
      'baseline',
      'candidate',
      'thresholds',
      'checks',
      'pass',
    ]);
    expect(report.created_at).toBe('2026-01-02T03:04:05.006Z');
    expect(report.suite).toEqual({
      suite_version_id: 's1',
      label: 'Core Quality',
      version: 2,
      content_hash: 'h',
      case_count: 4,
    });
    expect(Object.keys(report.baseline.metrics)).toEqual(['count', 'caseCount', 'passRate', 'averages', 'overall']);
    expect(report.thresholds).toEqual({ min_average: 4, min_pass_rate: 80, max_regression: 0.25 });
  });
});
