// Reads of the saved-memory state shared by the health command, the local HTTP API and the export
// bundle, on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::repositories::memory {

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

// Column 0 of the first row of a statement without parameters.
Result<int64_t> count(sqlite::Connection& conn, std::string_view sql);

// Every row as an object keyed by column name (sorted keys when written): NULL as null, integers,
// finite reals (else null), text with invalid UTF-8 replaced, blobs as "<N bytes>".
Result<json::Json> load_json_rows(sqlite::Connection& conn, std::string_view sql);

}  // namespace qm::repositories::memory
