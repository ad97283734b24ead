// Reads of the saved-memory state shared by the health command, the local HTTP API, the export
// bundle and the project overview, on the caller's connection (health alone opens its own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::memory {

// Active items that share key, scope and scope id but disagree in value; ids and values align.
struct MemoryConflictExport {
  std::string key;
  std::string scope;
  std::optional<int64_t> scope_id;
  std::vector<int64_t> item_ids;
  std::vector<std::string> values;
};
QM_RECORD(MemoryConflictExport, key, scope, scope_id, item_ids, values)

struct MemoryHealthExport {
  int64_t active_count = 0;
  int64_t deprecated_count = 0;
  int64_t pending_proposal_count = 0;
  int64_t old_unconfirmed_count = 0;
  int64_t conflict_count = 0;
  std::vector<MemoryConflictExport> conflicts;
};
QM_RECORD(MemoryHealthExport, active_count, deprecated_count, pending_proposal_count, old_unconfirmed_count,
          conflict_count, conflicts)

Result<MemoryHealthExport> load_health(sqlite::Connection& conn);

// The capsule's memory health, computed on demand.
Result<MemoryHealthExport> health(const std::filesystem::path& db_path);

// Column 0 of the first row of a statement without parameters.
Result<int64_t> count(sqlite::Connection& conn, std::string_view sql);

// Every row as an object keyed by column name (sorted keys when written): NULL as null, integers,
// finite reals (else null), text with invalid UTF-8 replaced, blobs as "<N bytes>".
Result<json::Json> load_json_rows(sqlite::Connection& conn, std::string_view sql);

// Every saved memory item as load_json_rows gives it, by status, pinned first, then in the order named.
enum class ItemOrder {
  latest_update,  // newest updated_at first (the local API)
  scope_and_key,  // scope, key, id (the export bundle)
};
Result<json::Json> load_item_rows(sqlite::Connection& conn, ItemOrder order);
// The proposals, their actions and the items' decisions, newest first (created_at, then id).
Result<json::Json> load_proposal_rows(sqlite::Connection& conn);
Result<json::Json> load_proposal_action_rows(sqlite::Connection& conn);
Result<json::Json> load_decision_rows(sqlite::Connection& conn);

// Active items scoped to the project or to one of its threads.
Result<int64_t> count_active_items_of_project(sqlite::Connection& conn, int64_t project_id);
// Pending proposals whose payload names the project, or an item scoped to one of its threads.
Result<int64_t> count_pending_proposals_of_project(sqlite::Connection& conn, int64_t project_id);

}  // namespace qm::memory
