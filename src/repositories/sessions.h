// Sessions of a thread. Works on the caller's connection.
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::repositories::sessions {

using repositories::SessionRow;

// Newest first (by id); title and kind are null where the column is.
Result<std::vector<SessionRow>> list_sessions_for_thread(sqlite::Connection& conn, int64_t thread_id);

}  // namespace qm::repositories::sessions
