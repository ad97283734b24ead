// The memories of a Claude export, stored as saved memory items with an "imported" decision each.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::ai_import {

// Reads the account memory ("conversations_memory") and the project memories ("project_memories",
// in ascending key order) of the top-level object, or of each object of a top-level array (real
// exports hold one record per account), in order. Returns the number of items written.
// Text that is not JSON fails with "Claude memories parse error: {}".
Result<int64_t> import_claude_memories(sqlite::Connection& conn, std::string_view memories_json);

}  // namespace qm::ai_import
