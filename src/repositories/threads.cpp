#include "repositories/threads.h"

#include "core/time.h"
#include "repositories/sessions.h"
#include "storage/row_reader.h"
#include "storage/runs/runs.h"

namespace qm::repositories::threads {
namespace {

constexpr const char* kListThreads = R"sql(
SELECT t.id, t.title, t.created_at, CASE WHEN typeof(t.origin) = 'text' THEN t.origin END,
       (SELECT COUNT(*) FROM messages m JOIN sessions s ON s.id = m.session_id WHERE s.thread_id = t.id)
FROM threads t
WHERE t.project_id = ?1
ORDER BY t.created_at DESC)sql";

constexpr const char* kThreadMessages = R"sql(
SELECT m.id, m.role, m.content, m.created_at
FROM messages m JOIN sessions s ON s.id = m.session_id
WHERE s.thread_id = ?1
ORDER BY m.id ASC)sql";

}  // namespace

Result<std::vector<ThreadSummary>> list_threads(sqlite::Connection& conn, int64_t project_id) {
  return conn.query(kListThreads, sqlite::read_row<ThreadSummary>, project_id);
}

Status delete_thread(sqlite::Connection& conn, int64_t thread_id) {
  QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& c) -> Status {
    QM_CHECK(storage::runs::detach_runs_from_thread(c, thread_id));
    QM_CHECK(c.execute("DELETE FROM threads WHERE id = ?1", thread_id));
    return {};
  });
}

Status rename_thread(sqlite::Connection& conn, int64_t thread_id, const std::string& new_title) {
  QM_CHECK(conn.execute("UPDATE threads SET title = ?1 WHERE id = ?2", new_title, thread_id));
  return {};
}

Result<std::vector<MessageRow>> get_thread_messages(sqlite::Connection& conn, int64_t thread_id) {
  return conn.query(kThreadMessages, sqlite::read_row<MessageRow>, thread_id);
}

Result<ThreadSummary> create_manual_thread(sqlite::Connection& conn, int64_t project_id, const std::string& title) {
  const std::string created_at = format_rfc3339(now_utc());
  QM_CHECK(conn.execute("INSERT INTO threads (project_id, title, created_at, origin) VALUES (?1, ?2, ?3, 'manual')",
                        project_id, title, created_at));
  const int64_t thread_id = conn.last_insert_rowid();
  QM_CHECK(sessions::open_session(conn, thread_id, std::nullopt, std::nullopt, created_at));
  return ThreadSummary{thread_id, title, created_at, std::string("manual"), 0};
}

}  // namespace qm::repositories::threads
