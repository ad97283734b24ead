// Where an annotation's target sits: its project and thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::annotations {

struct TargetContext {
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
};

inline constexpr const char* kUnsupportedTargetType = "Unsupported target_type: ";

// Reads only. A project is its own project; a curation has neither; a thread, message or
// curation item takes those of its thread (a curation item through its message, and nothing when
// the item itself cannot be read). Another type fails with "Unsupported target_type: <type>".
Result<TargetContext> resolve_context_for_target(sqlite::Connection& conn, const std::string& target_type,
                                                 int64_t target_id);

}  // namespace qm::annotations
