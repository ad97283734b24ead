/*
 * Supplies the steps of copying a thread: read the source, copy its sessions and messages, and
 * record where the copy came from. The caller creates the new thread between the first two steps,
 * because copy_sessions needs its id. Sessions and messages are written through their own
 * repositories, and the reads at the end work from project_thread_sources alone or joined to the
 * source's names.
 */
#include "repositories/thread_copies.h"

#include "repositories/messages.h"
#include "repositories/sessions.h"
#include "storage/row_reader.h"

namespace qm::repositories::thread_copies {
namespace {

constexpr const char* kCopySource = R"sql(
SELECT t.project_id, t.title, p.origin FROM threads t JOIN projects p ON p.id = t.project_id WHERE t.id = ?1)sql";

// copied_at is not in the list, so its value is left to the table's definition.
constexpr const char* kInsertCopySource =
    "INSERT INTO project_thread_sources (project_id, thread_id, source_project_id, source_thread_id, source_provider) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// The inner join drops records whose source thread is gone, while the left join keeps those whose
// source project is missing, with a null name. Among equal copied_at values the higher record id
// wins.
constexpr const char* kThreadSource = R"sql(
SELECT pts.project_id, pts.thread_id, pts.source_project_id, sp.name, pts.source_thread_id, st.title,
       pts.source_provider, pts.copied_at
FROM project_thread_sources pts
JOIN threads st ON st.id = pts.source_thread_id
LEFT JOIN projects sp ON sp.id = pts.source_project_id
WHERE pts.thread_id = ?1
ORDER BY pts.copied_at DESC, pts.id DESC
LIMIT 1)sql";

}  // namespace

Result<CopySource> get_copy_source(sqlite::Connection& conn, int64_t thread_id) {
  return conn.query_one(
      kCopySource,
      [](const sqlite::Statement& row) {
        return CopySource{row.get_int64(0), row.get_text(1), row.get_text(2)};
      },
      thread_id);
}

Result<int64_t> copy_sessions(sqlite::Connection& conn, int64_t source_thread_id, int64_t copy_thread_id) {
  QM_TRY(auto newest_first, sessions::list_sessions_for_thread(conn, source_thread_id));
  int64_t message_count = 0;
  // The list comes newest first, so it is walked backwards: sessions 9, 7, 4 are copied as 4, 7,
  // 9. This keeps the copy's id order like the source's, and the newest session is chosen by id.
  for (auto session = newest_first.rbegin(); session != newest_first.rend(); ++session) {
    QM_TRY(int64_t copy_session,
           sessions::open_session(conn, copy_thread_id, session->kind, session->title, session->started_at));
    QM_TRY(int64_t copied, messages::copy_session_messages(conn, session->id, copy_session));
    message_count += copied;
  }
  // The total is only returned; nothing here writes it to the copy's message_count.
  return message_count;
}

Status record_copy_source(sqlite::Connection& conn, int64_t project_id, int64_t copy_thread_id,
                          int64_t source_project_id, int64_t source_thread_id, const std::string& source_provider) {
  QM_CHECK(conn.execute(kInsertCopySource, project_id, copy_thread_id, source_project_id, source_thread_id,
                        source_provider));
  return {};
}

Result<std::optional<ThreadSourceInfo>> get_thread_source(sqlite::Connection& conn, int64_t thread_id) {
  return conn.query_optional(kThreadSource, sqlite::read_row<ThreadSourceInfo>, thread_id);
}

Result<int64_t> count_copies_in_project(sqlite::Connection& conn, int64_t project_id) {
  return conn.query_one(
      "SELECT COUNT(*) FROM project_thread_sources WHERE project_id = ?1",
      [](const sqlite::Statement& row) { return row.get_int64(0); }, project_id);
}

}  // namespace qm::repositories::thread_copies
