// Rows and requests of the training and evaluation commands, with the back end's snake_case keys.

export interface TrainingStateRow {
  state_key: string;
  value_json: string;
  updated_at: string;
}

export interface TrainingSnapshotRow {
  snapshot_id: string;
  content_hash: string;
  report_json: string;
  train_count: number;
  eval_count: number;
  excluded_count: number;
  status: string;
  label: string | null;
  notes: string | null;
  created_at: string;
  updated_at: string | null;
}

export interface TrainingSnapshotDetail extends TrainingSnapshotRow {
  dataset_json: string;
}

export interface CreateTrainingSnapshotRequest {
  dataset_json: string;
  report_json: string;
  train_count: number;
  eval_count: number;
  excluded_count: number;
}

export interface UpdateTrainingSnapshotRequest {
  status?: string | null;
  label?: string | null;
  notes?: string | null;
}

export interface TrainingExperimentRow {
  experiment_id: string;
  snapshot_id: string;
  name: string;
  base_model: string;
  base_model_digest: string | null;
  recipe: string;
  parameters_json: string;
  target_profile: string;
  output_dir: string | null;
  runner_command: string;
  status: string;
  manifest_json: string | null;
  result_json: string | null;
  created_at: string;
  updated_at: string;
}

export interface TrainingExperimentEventRow {
  id: number;
  experiment_id: string;
  event_type: string;
  status: string | null;
  notes: string | null;
  data_json: string | null;
  created_at: string;
}

export interface CreateTrainingExperimentRequest {
  snapshot_id: string;
  name: string;
  base_model: string;
  base_model_digest: string | null;
  recipe: string;
  parameters_json: string;
  target_profile: string;
  output_dir: string | null;
  runner_command: string;
}

export interface UpdateTrainingExperimentRequest {
  status: string;
  notes: string | null;
  result_json: string | null;
}

export interface TrainingPackageResult {
  experiment: TrainingExperimentRow;
  manifest_json: string;
  config_json: string;
  dataset_json: string;
  report_json: string;
  train_jsonl: string;
  eval_jsonl: string;
  launch_command: string;
}

export interface EvalSuiteVersionRow {
  suite_version_id: string;
  label: string;
  version: number;
  content_hash: string;
  cases_json: string;
  created_at: string;
}

export interface QualityGateReportRow {
  report_id: string;
  suite_version_id: string;
  experiment_id: string | null;
  baseline_model: string;
  candidate_model: string;
  report_json: string;
  passed: boolean;
  decision: string;
  created_at: string;
}

export interface CreateQualityGateReportRequest {
  suite_version_id: string;
  experiment_id: string | null;
  baseline_model: string;
  candidate_model: string;
  report_json: string;
  passed: boolean;
  decision: string;
}

export interface EvalCorrectionRow {
  id: number;
  eval_result_id: string;
  case_id: string;
  run_id: number;
  prompt: string;
  failed_response: string;
  suggested_response: string | null;
  notes: string | null;
  status: string;
  created_at: string;
  updated_at: string;
}

export interface CreateEvalCorrectionRequest {
  eval_result_id: string;
  case_id: string;
  run_id: number;
  prompt: string;
  failed_response: string;
  notes: string | null;
}
