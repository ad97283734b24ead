// The training commands for every improvement page. Changes announce the lifecycle event so the
// lifecycle strip and open views refresh; reads announce nothing.
import type {
  CreateEvalCorrectionRequest,
  CreateQualityGateReportRequest,
  CreateTrainingExperimentRequest,
  CreateTrainingSnapshotRequest,
  EvalCorrectionRow,
  EvalSuiteVersionRow,
  QualityGateReportRow,
  TrainingExperimentEventRow,
  TrainingExperimentRow,
  TrainingPackageResult,
  TrainingSnapshotDetail,
  TrainingSnapshotRow,
  TrainingStateRow,
  UpdateTrainingExperimentRequest,
  UpdateTrainingSnapshotRequest,
} from '../lib/commands.gen';
import { announceAfter, WINDOW_EVENTS } from '../lib/events';
import { invokeCommand } from '../lib/invoke';

const changed = <T>(call: Promise<T>) => announceAfter(WINDOW_EVENTS.improveLifecycleChanged, call);

export const ImproveLifecycle = {
  async getState<T = unknown>(stateKey: string): Promise<T | null> {
    const row = await ImproveLifecycle.getStateRow(stateKey);
    return row === null ? null : (JSON.parse(row.value_json) as T);
  },
  // The stored row as it is, for readers that must tell unreadable text apart from a value.
  async getStateRow(stateKey: string): Promise<TrainingStateRow | null> {
    return (await invokeCommand<TrainingStateRow | null>('get_training_state', { stateKey })) ?? null;
  },
  saveState: (stateKey: string, value: unknown) =>
    changed(
      invokeCommand<TrainingStateRow>('save_training_state', {
        req: { state_key: stateKey, value_json: JSON.stringify(value) },
      }),
    ),
  createSnapshot: (req: CreateTrainingSnapshotRequest) =>
    changed(invokeCommand<TrainingSnapshotRow>('create_training_snapshot', { req })),
  listSnapshots: (limit = 20) => invokeCommand<TrainingSnapshotRow[]>('list_training_snapshots', { limit }),
  getSnapshot: (snapshotId: string) =>
    invokeCommand<TrainingSnapshotDetail>('get_training_snapshot_detail', { snapshotId }),
  updateSnapshot: (snapshotId: string, req: UpdateTrainingSnapshotRequest) =>
    changed(invokeCommand<TrainingSnapshotRow>('update_training_snapshot', { snapshotId, req })),
  createExperiment: (req: CreateTrainingExperimentRequest) =>
    changed(invokeCommand<TrainingExperimentRow>('create_training_experiment', { req })),
  listExperiments: (limit = 50) => invokeCommand<TrainingExperimentRow[]>('list_training_experiments', { limit }),
  preparePackage: (experimentId: string) =>
    changed(invokeCommand<TrainingPackageResult>('prepare_training_package', { experimentId })),
  createEvalSuite: (req: { label: string; cases_json: string }) =>
    changed(invokeCommand<EvalSuiteVersionRow>('create_eval_suite_version', { req })),
  listEvalSuites: (limit = 50) => invokeCommand<EvalSuiteVersionRow[]>('list_eval_suite_versions', { limit }),
  updateExperiment: (experimentId: string, req: UpdateTrainingExperimentRequest) =>
    changed(invokeCommand<TrainingExperimentRow>('update_training_experiment', { experimentId, req })),
  listExperimentEvents: (experimentId: string) =>
    invokeCommand<TrainingExperimentEventRow[]>('list_training_experiment_events', { experimentId }),
  createQualityGate: (req: CreateQualityGateReportRequest) =>
    changed(invokeCommand<QualityGateReportRow>('create_quality_gate_report', { req })),
  listQualityGates: (limit = 100) => invokeCommand<QualityGateReportRow[]>('list_quality_gate_reports', { limit }),
  createEvalCorrection: (req: CreateEvalCorrectionRequest) =>
    changed(invokeCommand<EvalCorrectionRow>('create_eval_correction', { req })),
  listEvalCorrections: () => invokeCommand<EvalCorrectionRow[]>('list_eval_corrections'),
};
