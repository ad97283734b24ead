// An in-memory stand-in for the training commands and the run list, behind the fake command
// bridge: working state, suite versions, gate reports, corrections, releases and experiments.
// Refusals use the back end's texts.
import type {
  EvalCorrectionRow,
  EvalSuiteVersionRow,
  QualityGateReportRow,
  RunRow,
  TrainingExperimentEventRow,
  TrainingExperimentRow,
  TrainingSnapshotDetail,
} from '../lib/commands.gen';
import { backend } from './fakeBackend';

type Req = Record<string, unknown>;

export function runRow(id: number, patch: Partial<RunRow> = {}): RunRow {
  return {
    id,
    created_at: '2026-03-01T10:00:00.000Z',
    updated_at: '2026-03-01T10:05:00.000Z',
    project_id: null,
    thread_id: null,
    session_id: null,
    mode: 'chat',
    provider: 'ollama',
    model: `model-${id}`,
    status: 'succeeded',
    title: `Run ${id}`,
    request_json: null,
    context_pack: null,
    retrieval_json: null,
    output_text: `Answer of run ${id}`,
    output_json: null,
    error_text: null,
    duration_ms: 10,
    tokens_in: 1,
    tokens_out: 1,
    ...patch,
  };
}

export interface TrainingBackendOptions {
  state?: Record<string, unknown>;
  runs?: RunRow[];
  suites?: EvalSuiteVersionRow[];
  snapshots?: TrainingSnapshotDetail[];
  experiments?: TrainingExperimentRow[];
}

export function installTrainingBackend(options: TrainingBackendOptions = {}) {
  const state = new Map<string, string>(Object.entries(options.state ?? {}).map(([k, v]) => [k, JSON.stringify(v)]));
  const runs = options.runs ?? [];
  const suites = [...(options.suites ?? [])];
  const reports: QualityGateReportRow[] = [];
  const corrections: EvalCorrectionRow[] = [];
  const snapshots = [...(options.snapshots ?? [])];
  const experiments = [...(options.experiments ?? [])];
  const events: TrainingExperimentEventRow[] = [];
  let seq = 1;
  const stamp = () => `2026-03-02T10:00:${String(seq++ % 60).padStart(2, '0')}.000Z`;
  const event = (experiment_id: string, event_type: string, status: string | null, notes: string | null) =>
    events.unshift({ id: seq++, experiment_id, event_type, status, notes, data_json: null, created_at: stamp() });
  const rowOf = ({ dataset_json: _d, ...row }: TrainingSnapshotDetail) => row;

  backend
    .on('list_runs', () => runs)
    .on('get_run', ({ runId }) => runs.find((r) => r.id === runId) ?? null)
    .on('get_training_state', ({ stateKey }) => {
      const value = state.get(String(stateKey));
      return value === undefined ? null : { state_key: stateKey, value_json: value, updated_at: stamp() };
    })
    .on('save_training_state', ({ req }) => {
      const { state_key, value_json } = req as Req;
      state.set(String(state_key), String(value_json));
      return { state_key, value_json, updated_at: stamp() };
    })
    .on('create_eval_suite_version', ({ req }) => {
      const { label, cases_json } = req as Req;
      if (!String(label).trim()) throw 'Eval suite label is required';
      if ((JSON.parse(String(cases_json)) as unknown[]).length === 0)
        throw 'An eval suite must contain at least one case';
      const version = suites.filter((s) => s.label === label).length + 1;
      const row: EvalSuiteVersionRow = {
        suite_version_id: `eval-suite-${seq++}`,
        label: String(label),
        version,
        content_hash: 'ab'.repeat(32),
        cases_json: String(cases_json),
        created_at: stamp(),
      };
      suites.unshift(row);
      return row;
    })
    .on('list_eval_suite_versions', () => suites)
    .on('create_quality_gate_report', ({ req }) => {
      const r = req as Req;
      if (r.decision === 'deploy' && !r.passed) throw 'A failed quality gate cannot be approved for deployment';
      const row = { ...(r as unknown as QualityGateReportRow), report_id: `gate-${seq++}`, created_at: stamp() };
      reports.unshift(row);
      return row;
    })
    .on('list_quality_gate_reports', () => reports)
    .on('create_eval_correction', ({ req }) => {
      const r = req as Req;
      if (!String(r.prompt).trim() || !String(r.failed_response).trim())
        throw 'Correction candidates require the original prompt and failed response';
      const row = {
        ...(r as unknown as EvalCorrectionRow),
        id: seq++,
        suggested_response: null,
        status: 'pending',
        created_at: stamp(),
        updated_at: stamp(),
      };
      corrections.push(row);
      return row;
    })
    .on('list_eval_corrections', () => corrections)
    .on('create_training_snapshot', ({ req }) => {
      const r = req as Req;
      JSON.parse(String(r.dataset_json));
      JSON.parse(String(r.report_json));
      const detail = snapshotDetail(`dataset-${seq++}`, {
        dataset_json: String(r.dataset_json),
        report_json: String(r.report_json),
        train_count: Number(r.train_count),
        eval_count: Number(r.eval_count),
        excluded_count: Number(r.excluded_count),
        created_at: stamp(),
      });
      snapshots.unshift(detail);
      return rowOf(detail);
    })
    .on('list_training_snapshots', () => snapshots.map(rowOf))
    .on('get_training_snapshot_detail', ({ snapshotId }) => {
      const found = snapshots.find((s) => s.snapshot_id === snapshotId);
      if (!found) throw `Training snapshot not found: ${String(snapshotId)}`;
      return found;
    })
    .on('update_training_snapshot', ({ snapshotId, req }) => {
      const i = snapshots.findIndex((s) => s.snapshot_id === snapshotId);
      const r = req as Req;
      const clean = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : null);
      snapshots[i] = {
        ...snapshots[i],
        status: String(r.status),
        label: clean(r.label),
        notes: clean(r.notes),
        updated_at: stamp(),
      };
      return rowOf(snapshots[i]);
    })
    .on('list_training_experiments', () => experiments)
    .on('create_training_experiment', ({ req }) => {
      const r = req as unknown as TrainingExperimentRow;
      if (snapshots.find((s) => s.snapshot_id === r.snapshot_id)?.status !== 'approved')
        throw 'Training experiments require an approved dataset release';
      const row: TrainingExperimentRow = {
        ...r,
        experiment_id: `experiment-${seq++}`,
        status: 'planned',
        manifest_json: null,
        result_json: null,
        created_at: stamp(),
        updated_at: stamp(),
      };
      experiments.unshift(row);
      event(row.experiment_id, 'created', 'planned', null);
      return row;
    })
    .on('prepare_training_package', ({ experimentId }) => {
      const i = experiments.findIndex((x) => x.experiment_id === experimentId);
      experiments[i] = { ...experiments[i], status: 'packaged', manifest_json: '{"m":1}' };
      event(String(experimentId), 'packaged', 'packaged', null);
      return {
        experiment: experiments[i],
        manifest_json: '{"m":1}',
        config_json: '{"c":1}',
        dataset_json: '{"d":1}',
        report_json: '{"r":1}',
        train_jsonl: '{"t":1}\n',
        eval_jsonl: '{"e":1}\n',
        launch_command: 'accelerate launch train.py',
      };
    })
    .on('update_training_experiment', ({ experimentId, req }) => {
      const i = experiments.findIndex((x) => x.experiment_id === experimentId);
      const r = req as Req;
      const result = (r.result_json as string | null) ?? experiments[i].result_json;
      if (r.status === 'completed' && !result) throw 'Completed experiments require imported result metadata';
      experiments[i] = { ...experiments[i], status: String(r.status), result_json: result };
      event(String(experimentId), 'status_changed', String(r.status), (r.notes as string | null) ?? null);
      return experiments[i];
    })
    .on('list_training_experiment_events', ({ experimentId }) =>
      events.filter((e) => e.experiment_id === experimentId),
    );

  return {
    stored: (key: string) => {
      const text = state.get(key);
      return text === undefined ? undefined : (JSON.parse(text) as unknown);
    },
    suites,
    reports,
    corrections,
    snapshots,
    experiments,
  };
}

export function storedCandidate(id: string, split: string, fingerprint: string) {
  return {
    id,
    source: 'run',
    source_id: id.split(':')[1] ?? id,
    title: `Title ${id}`,
    system: 'Be kind.',
    prompt: `Prompt ${id}`,
    response: `Response ${id}`,
    tags: ['t'],
    split,
    quality: 'reviewed',
    provenance: { run_id: 1, edited: false },
    integrity: { fingerprint, lineage_key: `run:${id}`, token_estimate: 5, issues: [] },
  };
}

const passingReport = (blocking = 0, version = 'quillmere.dataset_integrity.v1') =>
  JSON.stringify({
    schema_version: 'quillmere.training_dataset_report.v1',
    integrity: { algorithm_version: version, blocking_count: blocking },
  });

// A release as the dataset builder stores it: candidates with integrity, a v1 report.
export function snapshotDetail(
  id: string,
  patch: Partial<TrainingSnapshotDetail> & { candidates?: unknown[]; blocking?: number; version?: string } = {},
): TrainingSnapshotDetail {
  const { candidates, blocking, version, ...rest } = patch;
  const list = candidates ?? [
    storedCandidate('run:1', 'train', '00000000000000a1'),
    storedCandidate('run:2', 'eval', '00000000000000a2'),
  ];
  return {
    snapshot_id: id,
    content_hash: 'f'.repeat(64),
    report_json: passingReport(blocking, version),
    train_count: 1,
    eval_count: 1,
    excluded_count: 0,
    status: 'draft',
    label: null,
    notes: null,
    created_at: '2026-03-01T09:00:00.000Z',
    updated_at: null,
    dataset_json: JSON.stringify({
      schema_version: 'quillmere.training_dataset_snapshot.v1',
      integrity_version: 'quillmere.dataset_integrity.v1',
      candidates: list,
    }),
    ...rest,
  };
}
