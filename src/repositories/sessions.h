// Sessions of a thread: the only place that opens one. Works on the caller's connection.
//
// A kind or title that is not given is stored as null; a null kind counts as "chat".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::repositories::sessions {

// Newest first (by id); title and kind are null where the column is.
Result<std::vector<SessionRow>> list_sessions_for_thread(sqlite::Connection& conn, int64_t thread_id);

// A new session of the thread; returns its id.
Result<int64_t> open_session(sqlite::Connection& conn, int64_t thread_id, const std::optional<std::string>& kind,
                             const std::optional<std::string>& title, std::string_view started_at);

// The thread's newest session of the kind (by id), or a new one as open_session makes it.
Result<int64_t> find_or_open_session(sqlite::Connection& conn, int64_t thread_id, const std::string& kind,
                                     const std::optional<std::string>& title, std::string_view started_at);

// open_session over one prepared statement, for a writer that opens many sessions in one
// transaction (the import). Lives no longer than its connection.
class SessionOpener {
 public:
  static Result<SessionOpener> prepare(sqlite::Connection& conn);
  Result<int64_t> open(int64_t thread_id, const std::optional<std::string>& kind,
                       const std::optional<std::string>& title, std::string_view started_at);

 private:
  SessionOpener(sqlite::Connection& conn, sqlite::Statement insert) : conn_(&conn), insert_(std::move(insert)) {}
  sqlite::Connection* conn_;
  sqlite::Statement insert_;
};

}  // namespace qm::repositories::sessions
