// Dataset releases: frozen exports of the Dataset Builder, approved only with a passing
// integrity report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "storage/sqlite.h"
#include "storage/training/records.h"

namespace qm::storage::training {

inline constexpr const char* kIntegrityAlgorithm = "quillmere.dataset_integrity.v1";

Result<TrainingSnapshotRow> create_training_snapshot(const std::filesystem::path& db_path,
                                                     CreateTrainingSnapshotRequest req);
Result<std::vector<TrainingSnapshotRow>> list_training_snapshots(const std::filesystem::path& db_path,
                                                                 std::optional<int64_t> limit);
Result<TrainingSnapshotDetail> get_training_snapshot_detail(const std::filesystem::path& db_path,
                                                            std::string snapshot_id);
Result<TrainingSnapshotRow> update_training_snapshot(const std::filesystem::path& db_path, std::string snapshot_id,
                                                     UpdateTrainingSnapshotRequest req);

// The release row by id; no row is "Query returned no rows".
Result<TrainingSnapshotRow> get_training_snapshot(sqlite::Connection& conn, const std::string& snapshot_id);

// Whether a report carries a passing integrity block: the current algorithm and a blocking count
// written as the plain integer 0.
bool report_passes_integrity(const json::Json& report);

}  // namespace qm::storage::training
