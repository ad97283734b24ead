/*
 * Stores and lists evaluation suite versions, gate decisions and correction candidates. Each
 * create function checks its request before opening the database, writes, and reads the row back
 * through the same column list and mapper that the matching list function uses. Gate reports refer
 * to a suite version and optionally to a training experiment, whose event log then records the
 * decision. Suite versions and gate reports are inserted as new rows, while a correction is
 * updated in place when its evaluation result already has one.
 */
#include "storage/training/quality.h"

#include <array>

#include "core/crypto.h"
#include "core/unicode.h"
#include "storage/row_reader.h"
#include "storage/training/conventions.h"
#include "storage/training/experiments.h"

namespace qm::storage::training {
namespace {

// The columns stand in the member order of EvalSuiteVersionRow; keep both in step when adding one.
// The same holds for the two lists below and their rows.
constexpr const char* kSuiteColumns = "suite_version_id, label, version, content_hash, cases_json, created_at";
constexpr const char* kGateColumns =
    "report_id, suite_version_id, experiment_id, baseline_model, candidate_model, report_json, passed, decision, "
    "created_at";
constexpr const char* kCorrectionColumns =
    "id, eval_result_id, case_id, run_id, prompt, failed_response, suggested_response, notes, status, created_at, "
    "updated_at";

constexpr auto map_suite = sqlite::read_row<EvalSuiteVersionRow>;
constexpr auto map_gate = sqlite::read_row<QualityGateReportRow>;
constexpr auto map_correction = sqlite::read_row<EvalCorrectionRow>;

// Matching is exact and case-sensitive, so "Deploy" is refused.
bool is_gate_decision(const std::string& decision) {
  static constexpr std::array<std::string_view, 5> decisions = {"pending", "accepted", "rejected", "retrain", "deploy"};
  for (auto d : decisions)
    if (d == decision) return true;
  return false;
}

}  // namespace

// The trimmed label names the series in which versions are counted; the cases are stored exactly
// as sent.
Result<EvalSuiteVersionRow> create_eval_suite_version(const std::filesystem::path& db_path,
                                                      CreateEvalSuiteVersionRequest req) {
  const std::string label = unicode::trim(req.label);
  if (label.empty()) return err("Eval suite label is required");
  QM_TRY(auto cases, validate_json("eval cases JSON", req.cases_json));
  // Both an object and an empty array are refused here, even though they are valid JSON.
  if (!cases.is_array() || cases.empty()) return err("An eval suite must contain at least one case");
  // Hashes the raw text, so the same cases with different spacing get a different hash.
  const std::string content_hash = crypto::sha256_hex(req.cases_json);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // Numbers versions per label: with versions 1 and 2 stored the next is 3, and for a new label
  // MAX is NULL, COALESCE gives 0 and the result is 1.
  QM_TRY(int64_t version, conn.query_one(
                              "SELECT COALESCE(MAX(version), 0) + 1 FROM eval_suite_versions WHERE label = ?1",
                              [](const sqlite::Statement& r) { return r.get_int64(0); }, label));
  QM_TRY(const std::string suite_version_id, new_id("eval-suite-"));
  QM_CHECK(
      conn.execute("INSERT INTO eval_suite_versions (suite_version_id, label, version, content_hash, cases_json) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   suite_version_id, label, version, content_hash, req.cases_json));
  // The read-back picks up created_at, which the insert leaves to the table.
  return conn.query_one(std::string("SELECT ") + kSuiteColumns +
                            " FROM eval_suite_versions WHERE suite_version_id = ?1",
                        map_suite, suite_version_id);
}

Result<std::vector<EvalSuiteVersionRow>> list_eval_suite_versions(const std::filesystem::path& db_path,
                                                                  std::optional<int64_t> limit) {
  const int64_t n = clamp_limit(limit, 50, 200);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(std::string("SELECT ") + kSuiteColumns + " FROM eval_suite_versions ORDER BY id DESC LIMIT ?1",
                    map_suite, n);
}

// Checks the decision, the report text and the referenced rows before writing, so a bad reference
// gives a readable message.
Result<QualityGateReportRow> create_quality_gate_report(const std::filesystem::path& db_path,
                                                        CreateQualityGateReportRequest req) {
  // Only "deploy" depends on the passed flag; a gate that passed may still be recorded as
  // "rejected" or "retrain".
  if (req.decision == "deploy" && !req.passed) return err("A failed quality gate cannot be approved for deployment");
  if (!is_gate_decision(req.decision)) return err("Unsupported gate decision: " + req.decision);
  QM_CHECK(validate_json("quality gate report JSON", req.report_json));
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // The lookups need only existence, so they select the constant 1; a missing row arrives as a
  // failed result.
  auto one = [](const sqlite::Statement& r) { return r.get_int64(0); };
  auto suite =
      conn.query_one("SELECT 1 FROM eval_suite_versions WHERE suite_version_id = ?1", one, req.suite_version_id);
  if (!suite.ok()) return err("Eval suite version not found: " + suite.error());
  // A gate may compare two models without belonging to an experiment.
  if (req.experiment_id) {
    auto experiment =
        conn.query_one("SELECT 1 FROM training_experiments WHERE experiment_id = ?1", one, *req.experiment_id);
    if (!experiment.ok()) return err("Training experiment not found: " + experiment.error());
  }
  QM_TRY(const std::string report_id, new_id("quality-gate-"));
  // A gate on an experiment and its event land together or not at all.
  QM_CHECK(sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    // The flag is bound as the integer 1 or 0.
    QM_CHECK(
        tx.execute("INSERT INTO quality_gate_reports (report_id, suite_version_id, experiment_id, baseline_model, "
                   "candidate_model, report_json, passed, decision) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                   report_id, req.suite_version_id, req.experiment_id, req.baseline_model, req.candidate_model,
                   req.report_json, static_cast<int64_t>(req.passed ? 1 : 0), req.decision));
    // Without an experiment there is no log to extend; returning success lets the report be stored
    // alone.
    if (!req.experiment_id) return {};
    // The event has no status because a gate does not change the experiment's own status. Its data
    // is the report id, which leads to the full report.
    return insert_experiment_event(tx, *req.experiment_id, "quality_gate_recorded", std::nullopt,
                                   "Quality gate decision: " + req.decision, report_id);
  }));
  return conn.query_one(std::string("SELECT ") + kGateColumns + " FROM quality_gate_reports WHERE report_id = ?1",
                        map_gate, report_id);
}

Result<std::vector<QualityGateReportRow>> list_quality_gate_reports(const std::filesystem::path& db_path,
                                                                    std::optional<int64_t> limit) {
  const int64_t n = clamp_limit(limit, 100, 500);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(std::string("SELECT ") + kGateColumns + " FROM quality_gate_reports ORDER BY id DESC LIMIT ?1",
                    map_gate, n);
}

// Keeps one candidate per eval_result_id. A repeated call replaces the notes and update time only;
// the prompt, failed response, suggestion and status stay as they were. Notes left out of the
// repeated call clear the stored ones.
Result<EvalCorrectionRow> create_eval_correction(const std::filesystem::path& db_path,
                                                 CreateEvalCorrectionRequest req) {
  // Trimming serves the emptiness test alone; the texts are stored with their original spacing.
  if (unicode::trim(req.prompt).empty() || unicode::trim(req.failed_response).empty())
    return err("Correction candidates require the original prompt and failed response");
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_CHECK(conn.execute(
      "INSERT INTO eval_correction_candidates (eval_result_id, case_id, run_id, prompt, failed_response, notes) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(eval_result_id) DO UPDATE SET notes = excluded.notes, "
      "updated_at = " QM_SQL_NOW,
      req.eval_result_id, req.case_id, req.run_id, req.prompt, req.failed_response, req.notes));
  // Looked up by eval_result_id, which finds the row whether it was just inserted or already
  // there.
  return conn.query_one(std::string("SELECT ") + kCorrectionColumns +
                            " FROM eval_correction_candidates WHERE eval_result_id = ?1",
                        map_correction, req.eval_result_id);
}

Result<std::vector<EvalCorrectionRow>> list_eval_corrections(const std::filesystem::path& db_path) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // The limit is fixed: beyond 1000 rows, those with the lowest ids are left out.
  return conn.query(std::string("SELECT ") + kCorrectionColumns +
                        " FROM eval_correction_candidates ORDER BY id DESC LIMIT 1000",
                    map_correction);
}

}  // namespace qm::storage::training
