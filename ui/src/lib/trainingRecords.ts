// Rows and requests of the training and evaluation commands, with the back end's snake_case keys.
export type {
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
} from './commands.gen';
