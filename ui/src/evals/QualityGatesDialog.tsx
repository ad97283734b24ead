// "Quality Gates": freeze the cases as a suite version, compare a baseline with a candidate model
// on that suite against thresholds, and record the decision.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Button } from '../components/Button';
import { fieldClass } from '../components/FormField';
import { Modal } from '../components/Modal';
import { StatusBanner } from '../components/StatusBanner';
import type { EvalSuiteVersionRow, QualityGateReportRow, RunRow, TrainingExperimentRow } from '../lib/commands.gen';
import { downloadText, fileStem } from '../lib/download';
import { errorMessage } from '../lib/errors';
import { ImproveLifecycle } from '../lifecycle/improveLifecycle';
import { useGuardedCall } from '../lib/useGuardedCall';
import { formatLocalDateTime } from '../lib/time';
import { migrateCases, SCORE_DIMENSIONS, type EvalCase, type EvalResult } from './evalModel';
import {
  GATE_DECISIONS,
  gateChecks,
  gateMetrics,
  gatePasses,
  gateReport,
  keyedResults,
  modelKeys,
  START_THRESHOLDS,
  suiteCaseCount,
  type GateInput,
  type GateMetrics,
} from './qualityGate';
import { EVAL_STATE_KEYS } from './useEvalState';

export interface QualityGatesDialogProps {
  onClose: () => void;
  cases: EvalCase[];
  results: EvalResult[];
  runs: RunRow[];
  activeSuite: string | null;
  // The suite now active; with the cases it holds when it was chosen from the list.
  onSuiteActivated: (id: string, cases?: EvalCase[]) => void;
}

function parseCases(text: string): EvalCase[] {
  const value: unknown = JSON.parse(text);
  return Array.isArray(value) ? migrateCases(value as EvalCase[]) : [];
}

function SideSummary({ side, metrics, suiteCases }: { side: string; metrics: GateMetrics; suiteCases: number }) {
  return (
    <div className="rounded-md border border-line bg-sunken p-2 text-xs">
      <p className="font-medium text-sm">{`${side} · ${metrics.count} scores · ${metrics.caseCount}/${suiteCases} cases`}</p>
      <p>{`overall ${metrics.overall.toFixed(2)} · pass ${metrics.passRate.toFixed(0)}%`}</p>
      <p className="text-muted">
        {SCORE_DIMENSIONS.map((d) => `${d[0].toUpperCase()} ${metrics.averages[d].toFixed(2)}`).join(' · ')}
      </p>
    </div>
  );
}

function ModelChoice(props: {
  label: string;
  empty: string;
  keys: string[];
  value: string;
  onChange: (key: string) => void;
}) {
  return (
    <label className="text-xs">
      <span className="mb-1 block font-medium">{props.label}</span>
      <select
        aria-label={props.label}
        className={fieldClass}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      >
        <option value="">{props.empty}</option>
        {props.keys.map((k) => (
          <option key={k} value={k}>
            {k}
          </option>
        ))}
      </select>
    </label>
  );
}

export function QualityGatesDialog({
  onClose,
  cases,
  results,
  runs,
  activeSuite,
  onSuiteActivated,
}: QualityGatesDialogProps) {
  const [suites, setSuites] = useState<EvalSuiteVersionRow[]>([]);
  const [experiments, setExperiments] = useState<TrainingExperimentRow[]>([]);
  const [reports, setReports] = useState<QualityGateReportRow[]>([]);
  const [label, setLabel] = useState('Core Quality');
  const { busy, error, setError, run } = useGuardedCall();
  const [notice, setNotice] = useState<string | null>(null);
  const [baselineChoice, setBaselineChoice] = useState('');
  const [candidateChoice, setCandidateChoice] = useState('');
  const [experimentId, setExperimentId] = useState('');
  const [decision, setDecision] = useState('pending');
  const [minAverage, setMinAverage] = useState(START_THRESHOLDS.minAverage);
  const [minPassRate, setMinPassRate] = useState(START_THRESHOLDS.minPassRate);
  const [maxRegression, setMaxRegression] = useState(START_THRESHOLDS.maxRegression);

  const reload = useCallback(async () => {
    try {
      const [s, e, r] = await Promise.all([
        ImproveLifecycle.listEvalSuites(100),
        ImproveLifecycle.listExperiments(100),
        ImproveLifecycle.listQualityGates(100),
      ]);
      setSuites(s);
      setExperiments(e);
      setReports(r);
    } catch (e) {
      setError(errorMessage(e));
    }
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);

  const freeze = () =>
    run(async () => {
      const suite = await ImproveLifecycle.createEvalSuite({ label: label.trim(), cases_json: JSON.stringify(cases) });
      await ImproveLifecycle.saveState(EVAL_STATE_KEYS.activeSuite, suite.suite_version_id);
      onSuiteActivated(suite.suite_version_id);
      await reload();
    });

  const choose = (suite: EvalSuiteVersionRow) =>
    run(async () => {
      const suiteCases = parseCases(suite.cases_json);
      await ImproveLifecycle.saveState(EVAL_STATE_KEYS.activeSuite, suite.suite_version_id);
      onSuiteActivated(suite.suite_version_id, suiteCases);
    });

  const suite = suites.find((s) => s.suite_version_id === activeSuite);
  const keyed = useMemo(() => keyedResults(results, activeSuite, runs), [results, activeSuite, runs]);
  const keys = modelKeys(keyed);
  const baselineKey = baselineChoice || keys[0] || '';
  const candidateKey = candidateChoice || keys[1] || '';
  const input: GateInput = {
    baselineKey,
    candidateKey,
    baseline: gateMetrics(keyed, baselineKey),
    candidate: gateMetrics(keyed, candidateKey),
    suiteCases: suiteCaseCount(suite),
    thresholds: { minAverage, minPassRate, maxRegression },
  };
  const checks = gateChecks(input);
  const passed = gatePasses(input, checks);
  const bothChosen = !!baselineKey && !!candidateKey;
  const offered = GATE_DECISIONS.filter((d) => d.id !== 'deploy' || passed);
  const shownDecision = offered.some((d) => d.id === decision) ? decision : 'pending';

  const exportReport = () => {
    if (!suite || !bothChosen) return;
    const report = gateReport(suite, input, checks, new Date());
    downloadText(
      `quality-gate-${fileStem(suite.label)}-v${suite.version}.json`,
      JSON.stringify(report, null, 2),
      'application/json',
    );
  };

  const saveDecision = () =>
    run(async () => {
      if (!suite || !bothChosen) return;
      const report = gateReport(suite, input, checks, new Date());
      const row = await ImproveLifecycle.createQualityGate({
        suite_version_id: suite.suite_version_id,
        experiment_id: experimentId || null,
        baseline_model: baselineKey,
        candidate_model: candidateKey,
        report_json: JSON.stringify(report),
        passed,
        decision: shownDecision,
      });
      setNotice(`Saved ${row.report_id}`);
      await reload();
    });

  const numberField = (
    name: string,
    value: number,
    set: (n: number) => void,
    min: number,
    max: number,
    step: number,
  ) => (
    <label className="text-xs">
      <span className="mb-1 block font-medium">{name}</span>
      <input
        type="number"
        aria-label={name}
        min={min}
        max={max}
        step={step}
        value={value}
        className={fieldClass}
        onChange={(e) => set(Number(e.target.value))}
      />
    </label>
  );

  return (
    <Modal isOpen onClose={onClose} title="Quality Gates" size="xl">
      <div className="space-y-4 text-sm">
        {error && <StatusBanner tone="error">{error}</StatusBanner>}
        {notice && <StatusBanner tone="success">{notice}</StatusBanner>}
        <section className="space-y-2">
          <h3 className="font-semibold">Eval suite versions</h3>
          <p className="text-xs text-muted">{`Freeze the current ${cases.length} cases before collecting comparable scores.`}</p>
          <div className="flex gap-2">
            <input
              aria-label="suite label"
              className={fieldClass}
              value={label}
              onChange={(e) => setLabel(e.target.value)}
            />
            <Button disabled={busy || !label.trim() || cases.length === 0} onClick={() => void freeze()}>
              Freeze
            </Button>
          </div>
          <ul className="space-y-1">
            {suites.map((s) => (
              <li key={s.suite_version_id}>
                <button
                  type="button"
                  aria-pressed={s.suite_version_id === activeSuite}
                  onClick={() => void choose(s)}
                  className={`w-full rounded-md border px-2 py-1 text-left ${s.suite_version_id === activeSuite ? 'border-accent bg-accent-soft' : 'border-line hover:bg-hover'}`}
                >
                  <span className="font-medium">{`${s.label} v${s.version}`}</span>
                  <span className="ml-2 font-mono text-xs text-subtle">{s.content_hash.slice(0, 16)}</span>
                  {s.suite_version_id === activeSuite && <span className="ml-2 text-xs text-accent-text">active</span>}
                </button>
              </li>
            ))}
          </ul>
        </section>
        {!activeSuite ? (
          <p className="text-muted">Freeze or activate an eval suite first.</p>
        ) : (
          <section className="space-y-3">
            <h3 className="font-semibold">Baseline comparison</h3>
            <div className="grid gap-2 sm:grid-cols-2">
              <ModelChoice
                label="Baseline model"
                empty="Choose baseline"
                keys={keys}
                value={baselineChoice}
                onChange={setBaselineChoice}
              />
              <ModelChoice
                label="Candidate model"
                empty="Choose candidate"
                keys={keys}
                value={candidateChoice}
                onChange={setCandidateChoice}
              />
              <SideSummary side="Baseline" metrics={input.baseline} suiteCases={input.suiteCases} />
              <SideSummary side="Candidate" metrics={input.candidate} suiteCases={input.suiteCases} />
            </div>
            <div className="grid gap-2 sm:grid-cols-3">
              {numberField('Min average', minAverage, setMinAverage, 1, 5, 0.1)}
              {numberField('Min pass %', minPassRate, setMinPassRate, 0, 100, 1)}
              {numberField('Max regression', maxRegression, setMaxRegression, 0, 5, 0.05)}
            </div>
            <div className="rounded-md border border-line p-2" data-testid="gate-verdict">
              <p className={`font-semibold ${passed ? 'text-success' : 'text-danger'}`}>
                {passed ? 'Quality gate passed' : 'Quality gate not passed'}
              </p>
              <ul className="mt-1 space-y-0.5 text-xs">
                {checks.map((c) => (
                  <li key={c.label}>{`${c.pass ? 'Pass' : 'Fail'}: ${c.label}`}</li>
                ))}
              </ul>
            </div>
            <div className="grid gap-2 sm:grid-cols-2">
              <select
                aria-label="experiment"
                className={fieldClass}
                value={experimentId}
                onChange={(e) => setExperimentId(e.target.value)}
              >
                <option value="">No linked experiment</option>
                {experiments.map((x) => (
                  <option key={x.experiment_id} value={x.experiment_id}>
                    {`${x.name} · ${x.status}`}
                  </option>
                ))}
              </select>
              <select
                aria-label="decision"
                className={fieldClass}
                value={shownDecision}
                onChange={(e) => setDecision(e.target.value)}
              >
                {offered.map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.label}
                  </option>
                ))}
              </select>
            </div>
            <div className="flex flex-wrap gap-2">
              <Button variant="secondary" disabled={!bothChosen} onClick={exportReport}>
                Export report
              </Button>
              <Button disabled={!bothChosen || busy} onClick={() => void saveDecision()}>
                Save decision
              </Button>
            </div>
            <div>
              <h3 className="font-semibold">Recent saved decisions</h3>
              <ul className="mt-1 space-y-0.5 text-xs">
                {reports
                  .filter((r) => r.suite_version_id === activeSuite)
                  .slice(0, 8)
                  .map((r) => (
                    <li key={r.report_id}>
                      {`${r.candidate_model} · ${r.decision} · ${r.passed ? 'passed' : 'failed'}`}
                      <span className="ml-2 text-subtle">{formatLocalDateTime(r.created_at, '-')}</span>
                    </li>
                  ))}
              </ul>
            </div>
          </section>
        )}
      </div>
    </Modal>
  );
}
