// The memory export bundle: the current-truth document and three JSON documents written into one
// folder, and the result of the last export of this process, which the local HTTP API reports.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/record.h"
#include "memory/memory_state.h"

namespace qm::services::memory_portability {

struct MemoryExportRequest {
  std::optional<std::string> profile;
  std::optional<std::string> export_dir;
};
QM_RECORD(MemoryExportRequest, profile, export_dir)

struct MemoryExportResult {
  std::string exported_at;
  std::string profile;
  std::string export_dir;
  std::string current_truth_path;
  std::string memory_bundle_path;
  std::string provenance_path;
  std::string conflicts_path;
  memory::MemoryHealthExport health;
};
QM_RECORD(MemoryExportResult, exported_at, profile, export_dir, current_truth_path, memory_bundle_path, provenance_path,
          conflicts_path, health)

Result<MemoryExportResult> export_bundle(const std::filesystem::path& db_path, MemoryExportRequest req);

// Finishes the bundles that exports from this capsule left half moved in when they were killed,
// in whichever folder they wrote: each export notes its folder beside the capsule until its files
// are in. A folder that cannot be finished now stays noted for the next opening.
void finish_interrupted_exports(const std::filesystem::path& db_path);

// The folder an export writes into: the given one, the DGX ingestion path for the dgx profiles,
// else "exports/quillmere" beside the database.
std::filesystem::path export_folder(const std::filesystem::path& db_path, const std::string& profile,
                                    const std::optional<std::string>& export_dir);

std::string current_truth(const std::string& exported_at, const memory::MemoryHealthExport& health,
                          const json::Json& item_rows);

// A copy of the last completed export, if any.
std::optional<MemoryExportResult> last_export();

}  // namespace qm::services::memory_portability
