/*
 * Lists, finds and opens the sessions of a thread. open_session and SessionOpener run the same
 * insert text, one for single calls and one for many, and find_or_open_session falls back on
 * open_session when its lookup finds nothing.
 */
#include "repositories/sessions.h"

#include "storage/row_reader.h"

namespace qm::repositories::sessions {
namespace {

constexpr std::string_view kInsertSession =
    "INSERT INTO sessions (thread_id, started_at, title, kind) VALUES (?1, ?2, ?3, ?4)";

// COALESCE lets a session with a null kind match 'chat'. The newest is the one with the highest
// id, whatever its started_at.
constexpr std::string_view kNewestSessionOfKind =
    "SELECT id FROM sessions WHERE thread_id = ?1 AND COALESCE(kind, 'chat') = ?2 ORDER BY id DESC LIMIT 1";

}  // namespace

Result<std::vector<SessionRow>> list_sessions_for_thread(sqlite::Connection& conn, int64_t thread_id) {
  return conn.query("SELECT id, thread_id, started_at, title, kind FROM sessions WHERE thread_id = ?1 ORDER BY id DESC",
                    sqlite::read_row<SessionRow>, thread_id);
}

Result<int64_t> open_session(sqlite::Connection& conn, int64_t thread_id, const std::optional<std::string>& kind,
                             const std::optional<std::string>& title, std::string_view started_at) {
  QM_CHECK(conn.execute(kInsertSession, thread_id, started_at, title, kind));
  return conn.last_insert_rowid();
}

Result<int64_t> find_or_open_session(sqlite::Connection& conn, int64_t thread_id, const std::string& kind,
                                     const std::optional<std::string>& title, std::string_view started_at) {
  QM_TRY(auto newest,
         conn.query_optional(
             kNewestSessionOfKind, [](const sqlite::Statement& s) { return s.get_int64(0); }, thread_id, kind));
  // An existing session is returned as it is; the given title and started_at are used only for a
  // new one.
  if (newest) return *newest;
  return open_session(conn, thread_id, kind, title, started_at);
}

Result<SessionOpener> SessionOpener::prepare(sqlite::Connection& conn) {
  QM_TRY(sqlite::Statement insert, conn.prepare(kInsertSession));
  return SessionOpener(conn, std::move(insert));
}

Result<int64_t> SessionOpener::open(int64_t thread_id, const std::optional<std::string>& kind,
                                    const std::optional<std::string>& title, std::string_view started_at) {
  // SQLite refuses new bindings on a statement that was stepped and not reset, so this clears the
  // previous call's run; on the first call there is nothing to clear.
  QM_CHECK(insert_.reset());
  insert_.bind_all(thread_id, started_at, title, kind);
  // The step is what runs the insert; it produces no row, so the flag is not used.
  QM_TRY(bool row, insert_.step());
  (void)row;
  return conn_->last_insert_rowid();
}

}  // namespace qm::repositories::sessions
