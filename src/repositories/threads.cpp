/*
 * Lists threads in pages, reads their messages, and creates, renames and deletes them. Both paged
 * reads continue from an id the caller already holds, not from an offset, and bind a limit of -1
 * for "no limit". A manual thread is created together with its first session, while ThreadInserter
 * adds bare threads with a ready count through one prepared statement. Deleting detaches runs
 * first and leaves the dependent rows to the schema's cascades.
 */
#include "repositories/threads.h"

#include <limits>

#include "core/time.h"
#include "repositories/sessions.h"
#include "storage/row_reader.h"
#include "storage/runs/runs.h"

namespace qm::repositories::threads {
namespace {

// Threads of equal created_at follow each other by id, so that a page ends where the next begins;
// a page after a thread starts right below it in the project's index.
constexpr const char* kListThreads = R"sql(
SELECT t.id, t.title, t.created_at, CASE WHEN typeof(t.origin) = 'text' THEN t.origin END, t.message_count
FROM threads t
WHERE t.project_id = ?1
ORDER BY t.created_at DESC, t.id DESC
LIMIT ?2)sql";

// The pair is compared by created_at first and by id only on a tie. After a thread with time T and
// id 7, thread 6 of time T is on the page, thread 8 is not, and threads with an earlier time are.
// The CASE gives null for an origin stored as anything but text.
constexpr const char* kListThreadsAfter = R"sql(
SELECT t.id, t.title, t.created_at, CASE WHEN typeof(t.origin) = 'text' THEN t.origin END, t.message_count
FROM threads t
WHERE t.project_id = ?1 AND (t.created_at, t.id) < (?2, ?3)
ORDER BY t.created_at DESC, t.id DESC
LIMIT ?4)sql";

constexpr const char* kThreadPlace = "SELECT project_id, created_at FROM threads WHERE id = ?1";

// Messages run in id order across all sessions of the thread and are not grouped by session.
constexpr const char* kThreadMessages = R"sql(
SELECT m.id, m.role, m.content, m.created_at
FROM messages m JOIN sessions s ON s.id = m.session_id
WHERE s.thread_id = ?1
ORDER BY m.id ASC)sql";

// The page's ids come from the indexes alone; only its own messages' text is read.
constexpr const char* kThreadMessagePage = R"sql(
SELECT id, role, content, created_at
FROM messages
WHERE id IN (SELECT m.id FROM messages m JOIN sessions s ON s.id = m.session_id
             WHERE s.thread_id = ?1 AND m.id > ?2 AND m.id < ?3
             ORDER BY CASE WHEN ?5 THEN -m.id ELSE m.id END
             LIMIT ?4)
ORDER BY id ASC)sql";

// message_count is left to the table's definition here; the next statement sets it from a number
// the caller knows.
constexpr const char* kInsertThread =
    "INSERT INTO threads (project_id, title, origin, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kInsertCountedThread =
    "INSERT INTO threads (project_id, title, origin, created_at, message_count) VALUES (?1, ?2, ?3, ?4, ?5)";

}  // namespace

Result<std::vector<ThreadSummary>> list_threads(sqlite::Connection& conn, int64_t project_id,
                                                std::optional<int64_t> after_id, std::optional<int64_t> limit) {
  // SQLite reads a negative LIMIT as no limit, so a caller's -1 would return everything; 0 would
  // return an empty page that looks like the end of the list.
  if (limit && *limit < 1) return err("limit must be at least 1");
  if (!after_id) return conn.query(kListThreads, sqlite::read_row<ThreadSummary>, project_id, limit.value_or(-1));
  QM_TRY(auto place, conn.query_optional(
                         kThreadPlace,
                         [](const sqlite::Statement& row) {
                           return std::pair{row.get_int64(0), row.get_text(1)};
                         },
                         *after_id));
  // A page after a thread that is gone would end the list early without a word.
  if (!place || place->first != project_id) return err("afterId names no thread of the project");
  // The place's created_at and the id together form the point to continue from. The id alone would
  // not do, as the list is ordered by time first.
  return conn.query(kListThreadsAfter, sqlite::read_row<ThreadSummary>, project_id, place->second, *after_id,
                    limit.value_or(-1));
}

Status delete_thread(sqlite::Connection& conn, int64_t thread_id) {
  // Must stay outside the transaction, where SQLite would ignore it; without foreign keys on, the
  // delete would not cascade.
  QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& c) -> Status {
    QM_CHECK(storage::runs::detach_runs_from_thread(c, thread_id));
    // The row count is not looked at, so an unknown thread id succeeds, unlike in delete_project.
    QM_CHECK(c.execute("DELETE FROM threads WHERE id = ?1", thread_id));
    return {};
  });
}

// The title is stored as given, without trimming or a test for emptiness, and an unknown id
// changes nothing and still succeeds.
Status rename_thread(sqlite::Connection& conn, int64_t thread_id, const std::string& new_title) {
  QM_CHECK(conn.execute("UPDATE threads SET title = ?1 WHERE id = ?2", new_title, thread_id));
  return {};
}

Result<std::vector<MessageRow>> get_thread_messages(sqlite::Connection& conn, int64_t thread_id,
                                                    std::optional<int64_t> after_id, std::optional<int64_t> before_id,
                                                    std::optional<int64_t> limit) {
  // Without bounds or a limit the plain query reads the whole thread and the page query is not
  // needed.
  if (!after_id && !before_id && !limit) return conn.query(kThreadMessages, sqlite::read_row<MessageRow>, thread_id);
  if (limit && *limit < 1) return err("limit must be at least 1");
  // Decides which end of the range the limit keeps. With messages 1 to 10, before 8 and limit 3,
  // the ids are sorted downwards, 7, 6 and 5 are picked, and the outer ORDER BY returns 5, 6, 7.
  // With after 2, alone or together with before 8, the same limit gives 3, 4, 5.
  const bool nearest_before = before_id && !after_id;
  // Both bounds are exclusive, and a bound that is not given becomes the lowest or highest 64-bit
  // value, so one statement serves every combination. The flag is bound last, as ?5, and the limit
  // before it, as ?4.
  return conn.query(kThreadMessagePage, sqlite::read_row<MessageRow>, thread_id,
                    after_id.value_or(std::numeric_limits<int64_t>::min()),
                    before_id.value_or(std::numeric_limits<int64_t>::max()), limit.value_or(-1),
                    static_cast<int64_t>(nearest_before));
}

Result<ThreadSummary> create_manual_thread(sqlite::Connection& conn, int64_t project_id, const std::string& title) {
  const std::string created_at = format_rfc3339(now_utc());
  QM_TRY(int64_t thread_id, insert_thread(conn, project_id, title, "manual", created_at));
  // The session needs the thread's id, so it comes second, and it shares the thread's created_at.
  // Its null kind counts as "chat", so the first append to the thread finds this session and opens
  // no other. The two inserts are separate statements: if this one fails, the thread stays unless
  // the caller rolls back.
  QM_CHECK(sessions::open_session(conn, thread_id, std::nullopt, std::nullopt, created_at));
  return ThreadSummary{thread_id, title, created_at, std::string("manual"), 0};
}

Result<int64_t> insert_thread(sqlite::Connection& conn, int64_t project_id, const std::string& title,
                              std::string_view origin, const std::string& created_at) {
  QM_CHECK(conn.execute(kInsertThread, project_id, title, origin, created_at));
  return conn.last_insert_rowid();
}

Result<ThreadInserter> ThreadInserter::prepare(sqlite::Connection& conn) {
  QM_TRY(sqlite::Statement insert, conn.prepare(kInsertCountedThread));
  return ThreadInserter(conn, std::move(insert));
}

Result<int64_t> ThreadInserter::insert(int64_t project_id, std::string_view title, std::string_view origin,
                                       std::string_view created_at, int64_t message_count) {
  // Makes the statement ready for new bindings after an earlier call; the five values are then
  // bound in the column order of kInsertCountedThread.
  QM_CHECK(insert_.reset());
  insert_.bind_all(project_id, title, origin, created_at, message_count);
  QM_TRY(bool row, insert_.step());
  (void)row;
  // Valid as this thread's id only because it is read before any other insert on the connection.
  return conn_->last_insert_rowid();
}

Result<ThreadHeader> get_thread_header(sqlite::Connection& conn, int64_t thread_id) {
  return conn.query_one(
      "SELECT project_id, title FROM threads WHERE id = ?1",
      [](const sqlite::Statement& row) {
        return ThreadHeader{row.get_int64(0), row.get_text(1)};
      },
      thread_id);
}

Result<bool> thread_exists(sqlite::Connection& conn, int64_t thread_id) {
  // An unknown id gives a row holding 0, so it is reported as false and not as an error.
  return conn.query_one(
      "SELECT EXISTS(SELECT 1 FROM threads WHERE id = ?1)",
      [](const sqlite::Statement& row) { return row.get_int64(0) != 0; }, thread_id);
}

Result<int64_t> count_threads_of_project(sqlite::Connection& conn, int64_t project_id) {
  return conn.query_one(
      "SELECT COUNT(*) FROM threads WHERE project_id = ?1",
      [](const sqlite::Statement& row) { return row.get_int64(0); }, project_id);
}

// With "r.project_id" and "r.thread_id" the text reads "JOIN projects p ON p.id = r.project_id",
// then "JOIN threads t ON t.id = r.thread_id" on a new line. Both arguments are pasted in as SQL,
// so they must be column names and not outside values. Rows with a null in either column drop out,
// and the joins do not test that the thread belongs to the project.
std::string join_project_and_thread(std::string_view project_id, std::string_view thread_id) {
  std::string sql = "JOIN projects p ON p.id = ";
  sql += project_id;
  sql += "\nJOIN threads t ON t.id = ";
  sql += thread_id;
  return sql;
}

}  // namespace qm::repositories::threads
