/*
 * Stores dataset releases and guards their approval. A new release is validated, hashed and
 * inserted, and later changes touch only its status, label, notes and update time, so the dataset
 * and report stay as they were stored. Approval reads the stored report and puts it through
 * report_passes_integrity before the row is updated. Create, update and detail all return the row
 * through get_training_snapshot, on the connection they already hold.
 */
#include "storage/training/releases.h"

#include <array>

#include "core/crypto.h"
#include "storage/row_reader.h"
#include "storage/training/conventions.h"

namespace qm::storage::training {
namespace {

// Follows the member order of TrainingSnapshotRow. The dataset document is left out, so listing
// releases does not load it.
constexpr const char* kSnapshotColumns =
    "snapshot_id, content_hash, report_json, train_count, eval_count, excluded_count, status, label, notes, "
    "created_at, updated_at";

constexpr auto map_snapshot = sqlite::read_row<TrainingSnapshotRow>;

// Matching is exact, so "Approved" is refused.
bool is_release_status(const std::string& status) {
  static constexpr std::array<std::string_view, 4> statuses = {"draft", "approved", "invalid", "superseded"};
  for (auto s : statuses)
    if (s == status) return true;
  return false;
}

}  // namespace

Result<TrainingSnapshotRow> get_training_snapshot(sqlite::Connection& conn, const std::string& snapshot_id) {
  return conn.query_one(std::string("SELECT ") + kSnapshotColumns +
                            " FROM training_dataset_snapshots WHERE snapshot_id = ?1",
                        map_snapshot, snapshot_id);
}

// A missing member or a wrong type counts as not passing instead of raising an error. With the
// expected algorithm, a blocking_count of 0 passes, while 2 or the text "0" does not.
bool report_passes_integrity(const json::Json& report) {
  if (!report.is_object()) return false;
  auto integrity = report.find("integrity");
  if (integrity == report.end() || !integrity->is_object()) return false;
  auto version = integrity->find("algorithm_version");
  // An exact match: once kIntegrityAlgorithm changes, releases with reports under the former name
  // can no longer be approved.
  if (version == integrity->end() || !version->is_string() || version->get<std::string>() != kIntegrityAlgorithm)
    return false;
  auto blocking = integrity->find("blocking_count");
  // Only an integer reads as "written as 0"; 0.0, 0e0 and -0 are floating point numbers.
  return blocking != integrity->end() && blocking->is_number_integer() && blocking->get<int64_t>() == 0;
}

Result<TrainingSnapshotRow> create_training_snapshot(const std::filesystem::path& db_path,
                                                     CreateTrainingSnapshotRequest req) {
  // Both documents must parse before anything is stored; later readers rely on this when they
  // parse them again.
  QM_CHECK(validate_json("dataset snapshot JSON", req.dataset_json));
  QM_CHECK(validate_json("dataset report JSON", req.report_json));
  if (req.train_count < 0 || req.eval_count < 0 || req.excluded_count < 0)
    return err("Snapshot counts cannot be negative");
  // Taken over the raw text. Packaging passes this value on as the snapshot checksum without
  // computing it anew.
  const std::string content_hash = crypto::sha256_hex(req.dataset_json);
  QM_TRY(const std::string snapshot_id, new_id("dataset-"));
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // Status, label, notes and timestamps are left to the table, and the read-back below returns
  // what it filled in.
  QM_CHECK(conn.execute(
      "INSERT INTO training_dataset_snapshots (snapshot_id, content_hash, dataset_json, report_json, train_count, "
      "eval_count, excluded_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      snapshot_id, content_hash, req.dataset_json, req.report_json, req.train_count, req.eval_count,
      req.excluded_count));
  return get_training_snapshot(conn, snapshot_id);
}

Result<std::vector<TrainingSnapshotRow>> list_training_snapshots(const std::filesystem::path& db_path,
                                                                 std::optional<int64_t> limit) {
  const int64_t n = clamp_limit(limit, 20, 100);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(std::string("SELECT ") + kSnapshotColumns +
                        " FROM training_dataset_snapshots ORDER BY id DESC LIMIT ?1",
                    map_snapshot, n);
}

Result<TrainingSnapshotDetail> get_training_snapshot_detail(const std::filesystem::path& db_path,
                                                            std::string snapshot_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_TRY(auto row, get_training_snapshot(conn, snapshot_id));
  // A separate query, because the shared column list does not contain the document.
  QM_TRY(auto dataset, conn.query_one(
                           "SELECT dataset_json FROM training_dataset_snapshots WHERE snapshot_id = ?1",
                           [](const sqlite::Statement& r) { return r.get_text(0); }, snapshot_id));
  TrainingSnapshotDetail detail;
  // Assigning through the base reference fills just the inherited members; dataset_json follows on
  // its own.
  static_cast<TrainingSnapshotRow&>(detail) = std::move(row);
  detail.dataset_json = std::move(dataset);
  return detail;
}

Result<TrainingSnapshotRow> update_training_snapshot(const std::filesystem::path& db_path, std::string snapshot_id,
                                                     UpdateTrainingSnapshotRequest req) {
  if (req.status && !is_release_status(*req.status)) return err("Unsupported dataset release status: " + *req.status);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // Only a request for "approved" consults the report; other statuses and plain label or note
  // edits skip this block.
  if (req.status && *req.status == "approved") {
    // The report comes from the stored row, not from the request. An unknown id already fails here
    // when approval is asked for.
    QM_TRY(auto report_text, conn.query_one(
                                 "SELECT report_json FROM training_dataset_snapshots WHERE snapshot_id = ?1",
                                 [](const sqlite::Statement& r) { return r.get_text(0); }, snapshot_id));
    auto report = json::parse(report_text, json::Duplicates::keep_last);
    if (!report.ok()) return err("Stored dataset report is invalid: " + report.error());
    if (!report_passes_integrity(*report))
      return err(std::string("Only snapshots with a passing ") + kIntegrityAlgorithm + " report can be approved");
  }
  // NULL means "keep" for each field. For the label, " v2 " is stored as "v2", blanks alone become
  // NULL through NULLIF, and an absent value leaves the old one.
  QM_TRY(int64_t changed, conn.execute("UPDATE training_dataset_snapshots SET status = COALESCE(?2, status), "
                                       "label = CASE WHEN ?3 IS NULL THEN label ELSE NULLIF(TRIM(?3), '') END, "
                                       "notes = CASE WHEN ?4 IS NULL THEN notes ELSE NULLIF(TRIM(?4), '') END, "
                                       "updated_at = " QM_SQL_NOW " WHERE snapshot_id = ?1",
                                       snapshot_id, req.status, req.label, req.notes));
  // An UPDATE that matches no row is not an SQL error, so an unknown id has to be detected by the
  // count.
  if (changed == 0) return err("Dataset release not found: " + snapshot_id);
  return get_training_snapshot(conn, snapshot_id);
}

}  // namespace qm::storage::training
