// Comparing a baseline model with a candidate model on the results of one frozen suite.
import type { EvalSuiteVersionRow, RunRow } from '../lib/commands.gen';
import { meanScore, SCORE_DIMENSIONS, type EvalResult, type ScoreDimension } from './evalModel';

export interface GateMetrics {
  count: number;
  caseCount: number;
  passRate: number;
  averages: Record<ScoreDimension, number>;
  overall: number;
}

export interface GateCheck {
  label: string;
  pass: boolean;
}

export interface GateThresholds {
  minAverage: number;
  minPassRate: number;
  maxRegression: number;
}

export const START_THRESHOLDS: GateThresholds = { minAverage: 4, minPassRate: 80, maxRegression: 0.25 };

export const modelKey = (run: RunRow) => `${run.provider || 'unknown'} / ${run.model || 'unknown'}`;

// Results of the suite whose run is loaded, each with its run's model key.
export function keyedResults(
  results: EvalResult[],
  suiteId: string | null,
  runs: RunRow[],
): Array<{ result: EvalResult; key: string }> {
  if (!suiteId) return [];
  const byId = new Map(runs.map((r) => [r.id, r]));
  return results
    .filter((r) => r.suite_version_id === suiteId && byId.has(r.run_id))
    .map((result) => ({ result, key: modelKey(byId.get(result.run_id)!) }));
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function modelKeys(keyed: Array<{ key: string }>): string[] {
  return [...new Set(keyed.map((k) => k.key))].sort(byCodeUnits);
}

export function gateMetrics(keyed: Array<{ result: EvalResult; key: string }>, key: string): GateMetrics {
  const results = keyed.filter((k) => k.key === key).map((k) => k.result);
  const count = results.length;
  const caseCount = new Set(results.map((r) => r.case_id).filter((id) => id)).size;
  const passing = results.filter((r) => r.pass).length;
  const averages = Object.fromEntries(
    SCORE_DIMENSIONS.map((d) => [
      d,
      count === 0 ? 0 : results.reduce((s, r) => s + (typeof r.scores?.[d] === 'number' ? r.scores[d] : 0), 0) / count,
    ]),
  ) as Record<ScoreDimension, number>;
  return {
    count,
    caseCount,
    passRate: count === 0 ? 0 : (passing / count) * 100,
    averages,
    overall: meanScore(averages),
  };
}

export function suiteCaseCount(suite: EvalSuiteVersionRow | undefined): number {
  if (!suite) return 0;
  try {
    const cases: unknown = JSON.parse(suite.cases_json);
    return Array.isArray(cases) ? cases.length : 0;
  } catch {
    return 0;
  }
}

export interface GateInput {
  baselineKey: string;
  candidateKey: string;
  baseline: GateMetrics;
  candidate: GateMetrics;
  suiteCases: number;
  thresholds: GateThresholds;
}

export function gateChecks({
  baselineKey,
  candidateKey,
  baseline,
  candidate,
  suiteCases: s,
  thresholds: t,
}: GateInput): GateCheck[] {
  const checks: GateCheck[] = [
    { label: `Baseline covers all ${s} suite cases`, pass: s > 0 && baseline.caseCount >= s },
    { label: `Candidate covers all ${s} suite cases`, pass: s > 0 && candidate.caseCount >= s },
    {
      label: 'Baseline and candidate are different models',
      pass: !!baselineKey && !!candidateKey && baselineKey !== candidateKey,
    },
    { label: `Overall average ≥ ${t.minAverage.toFixed(2)}`, pass: candidate.overall >= t.minAverage },
    { label: `Pass rate ≥ ${t.minPassRate}%`, pass: candidate.passRate >= t.minPassRate },
  ];
  for (const d of SCORE_DIMENSIONS) {
    checks.push({
      label: `${d} regression ≤ ${t.maxRegression.toFixed(2)}`,
      pass: candidate.averages[d] >= baseline.averages[d] - t.maxRegression,
    });
  }
  return checks;
}

export function gatePasses(input: GateInput, checks: GateCheck[]): boolean {
  return input.baseline.count > 0 && input.candidate.count > 0 && checks.every((c) => c.pass);
}

export interface QualityGateReport {
  schema_version: string;
  created_at: string;
  suite: { suite_version_id: string; label: string; version: number; content_hash: string; case_count: number };
  baseline: { model: string; metrics: GateMetrics };
  candidate: { model: string; metrics: GateMetrics };
  thresholds: { min_average: number; min_pass_rate: number; max_regression: number };
  checks: GateCheck[];
  pass: boolean;
}

export function gateReport(
  suite: EvalSuiteVersionRow,
  input: GateInput,
  checks: GateCheck[],
  now: Date,
): QualityGateReport {
  return {
    schema_version: 'quillmere.quality_gate_report.v1',
    created_at: now.toISOString(),
    suite: {
      suite_version_id: suite.suite_version_id,
      label: suite.label,
      version: suite.version,
      content_hash: suite.content_hash,
      case_count: input.suiteCases,
    },
    baseline: { model: input.baselineKey, metrics: input.baseline },
    candidate: { model: input.candidateKey, metrics: input.candidate },
    thresholds: {
      min_average: input.thresholds.minAverage,
      min_pass_rate: input.thresholds.minPassRate,
      max_regression: input.thresholds.maxRegression,
    },
    checks,
    pass: gatePasses(input, checks),
  };
}

export const GATE_DECISIONS: Array<{ id: string; label: string }> = [
  { id: 'pending', label: 'Pending decision' },
  { id: 'accepted', label: 'Accept candidate' },
  { id: 'rejected', label: 'Reject candidate' },
  { id: 'retrain', label: 'Needs another training pass' },
  { id: 'deploy', label: 'Approve local deployment' },
];
