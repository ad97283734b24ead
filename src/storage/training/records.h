// Records of the training and evaluation store: the interface's working state, dataset releases,
// experiments with their events, the training package, suite versions, gates and corrections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace qm::storage::training {

struct TrainingStateRow {
  std::string state_key;
  std::string value_json;
  std::string updated_at;
};
// Names the members again in declaration order; a member added to a struct must be added to its
// list too.
QM_RECORD(TrainingStateRow, state_key, value_json, updated_at)

struct SaveTrainingStateRequest {
  std::string state_key;
  std::string value_json;
};
QM_RECORD(SaveTrainingStateRequest, state_key, value_json)

struct TrainingSnapshotRow {
  std::string snapshot_id;
  // SHA-256 in hex of the dataset document's text as received; the report is not covered by it.
  std::string content_hash;
  std::string report_json;
  // The three counts are taken from the create request, where negative values are refused; they
  // are not recounted from the dataset.
  int64_t train_count = 0;
  int64_t eval_count = 0;
  int64_t excluded_count = 0;
  // Updates accept "draft", "approved", "invalid" and "superseded".
  std::string status;
  std::optional<std::string> label;
  std::optional<std::string> notes;
  std::string created_at;
  std::optional<std::string> updated_at;
};
QM_RECORD(TrainingSnapshotRow, snapshot_id, content_hash, report_json, train_count, eval_count, excluded_count, status,
          label, notes, created_at, updated_at)

// A release with its dataset document: the row's keys, then `dataset_json`.
struct TrainingSnapshotDetail : TrainingSnapshotRow {
  std::string dataset_json;
};
// The inherited members are named again, so a new member of TrainingSnapshotRow belongs in both
// lists.
QM_RECORD(TrainingSnapshotDetail, snapshot_id, content_hash, report_json, train_count, eval_count, excluded_count,
          status, label, notes, created_at, updated_at, dataset_json)

struct CreateTrainingSnapshotRequest {
  // Must parse as JSON, but is hashed and stored as sent, without reformatting.
  std::string dataset_json;
  std::string report_json;
  int64_t train_count = 0;
  int64_t eval_count = 0;
  int64_t excluded_count = 0;
};
QM_RECORD(CreateTrainingSnapshotRequest, dataset_json, report_json, train_count, eval_count, excluded_count)

struct UpdateTrainingSnapshotRequest {
  // An absent member leaves the stored value alone, so a request may change the label without
  // touching the status.
  std::optional<std::string> status;
  // Blank text clears the stored label, and the same goes for the notes.
  std::optional<std::string> label;
  std::optional<std::string> notes;
};
QM_RECORD(UpdateTrainingSnapshotRequest, status, label, notes)

struct TrainingExperimentRow {
  std::string experiment_id;
  std::string snapshot_id;
  std::string name;
  std::string base_model;
  std::optional<std::string> base_model_digest;
  std::string recipe;
  // JSON text that is parsed and range-checked again when the package is prepared.
  std::string parameters_json;
  std::string target_profile;
  std::optional<std::string> output_dir;
  // Packaging trims this and appends the --config argument; the stored command itself stays
  // unchanged.
  std::string runner_command;
  std::string status;
  // Written by prepare_training_package and replaced each time the experiment is packaged.
  std::optional<std::string> manifest_json;
  std::optional<std::string> result_json;
  std::string created_at;
  std::string updated_at;
};
QM_RECORD(TrainingExperimentRow, experiment_id, snapshot_id, name, base_model, base_model_digest, recipe,
          parameters_json, target_profile, output_dir, runner_command, status, manifest_json, result_json, created_at,
          updated_at)

struct TrainingExperimentEventRow {
  int64_t id = 0;
  std::string experiment_id;
  std::string event_type;
  // Absent for events that leave the experiment's status alone, such as a recorded quality gate.
  std::optional<std::string> status;
  std::optional<std::string> notes;
  // The content depends on event_type: the whole manifest for "package_prepared", just the report
  // id for "quality_gate_recorded".
  std::optional<std::string> data_json;
  std::string created_at;
};
QM_RECORD(TrainingExperimentEventRow, id, experiment_id, event_type, status, notes, data_json, created_at)

struct CreateTrainingExperimentRequest {
  std::string snapshot_id;
  std::string name;
  std::string base_model;
  std::optional<std::string> base_model_digest;
  std::string recipe;
  std::string parameters_json;
  std::string target_profile;
  std::optional<std::string> output_dir;
  std::string runner_command;
};
QM_RECORD(CreateTrainingExperimentRequest, snapshot_id, name, base_model, base_model_digest, recipe, parameters_json,
          target_profile, output_dir, runner_command)

struct UpdateTrainingExperimentRequest {
  std::string status;
  std::optional<std::string> notes;
  std::optional<std::string> result_json;
};
QM_RECORD(UpdateTrainingExperimentRequest, status, notes, result_json)

struct TrainingPackageResult {
  // The row as read after packaging, so its status is already "packaged".
  TrainingExperimentRow experiment;
  // The same text that is stored in the experiment row and in its event.
  std::string manifest_json;
  std::string config_json;
  // The stored release text, unchanged, so that it still matches the release's content hash.
  std::string dataset_json;
  std::string report_json;
  std::string train_jsonl;
  std::string eval_jsonl;
  std::string launch_command;
};
QM_RECORD(TrainingPackageResult, experiment, manifest_json, config_json, dataset_json, report_json, train_jsonl,
          eval_jsonl, launch_command)

struct EvalSuiteVersionRow {
  std::string suite_version_id;
  std::string label;
  // Counted separately for each label, starting at 1.
  int64_t version = 0;
  // Covers the text of the cases only, so two labels with identical text share a hash.
  std::string content_hash;
  std::string cases_json;
  std::string created_at;
};
QM_RECORD(EvalSuiteVersionRow, suite_version_id, label, version, content_hash, cases_json, created_at)

struct CreateEvalSuiteVersionRequest {
  std::string label;
  std::string cases_json;
};
QM_RECORD(CreateEvalSuiteVersionRequest, label, cases_json)

struct QualityGateReportRow {
  std::string report_id;
  std::string suite_version_id;
  std::optional<std::string> experiment_id;
  std::string baseline_model;
  std::string candidate_model;
  std::string report_json;
  bool passed = false;
  // One of "pending", "accepted", "rejected", "retrain" or "deploy".
  std::string decision;
  std::string created_at;
};
QM_RECORD(QualityGateReportRow, report_id, suite_version_id, experiment_id, baseline_model, candidate_model,
          report_json, passed, decision, created_at)

struct CreateQualityGateReportRequest {
  std::string suite_version_id;
  std::optional<std::string> experiment_id;
  std::string baseline_model;
  std::string candidate_model;
  std::string report_json;
  // Must be true when the decision is "deploy".
  bool passed = false;
  std::string decision;
};
QM_RECORD(CreateQualityGateReportRequest, suite_version_id, experiment_id, baseline_model, candidate_model, report_json,
          passed, decision)

struct EvalCorrectionRow {
  int64_t id = 0;
  // The conflict key of the insert: one evaluation result has at most one candidate.
  std::string eval_result_id;
  std::string case_id;
  int64_t run_id = 0;
  std::string prompt;
  std::string failed_response;
  // Not part of the create request, so creating a candidate never fills or changes it.
  std::optional<std::string> suggested_response;
  std::optional<std::string> notes;
  std::string status;
  std::string created_at;
  std::string updated_at;
};
QM_RECORD(EvalCorrectionRow, id, eval_result_id, case_id, run_id, prompt, failed_response, suggested_response, notes,
          status, created_at, updated_at)

struct CreateEvalCorrectionRequest {
  std::string eval_result_id;
  std::string case_id;
  int64_t run_id = 0;
  std::string prompt;
  std::string failed_response;
  // The one request member that a repeated create call writes to an existing candidate.
  std::optional<std::string> notes;
};
QM_RECORD(CreateEvalCorrectionRequest, eval_result_id, case_id, run_id, prompt, failed_response, notes)

}  // namespace qm::storage::training
