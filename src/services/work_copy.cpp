#include <tuple>

#include "core/time.h"
#include "core/unicode.h"
#include "repositories/sessions.h"
#include "services/message_change.h"
#include "services/work.h"

namespace qm::services::work {
namespace {

constexpr const char* kSourceThread = R"sql(
SELECT t.project_id, t.title, p.origin FROM threads t JOIN projects p ON p.id = t.project_id WHERE t.id = ?1)sql";
constexpr const char* kInsertCopy =
    "INSERT INTO threads (project_id, title, origin, created_at) VALUES (?1, ?2, 'manual', ?3)";
constexpr const char* kSourceSessions =
    "SELECT id, started_at, title, kind FROM sessions WHERE thread_id = ?1 ORDER BY id";
constexpr const char* kSessionMessages =
    "SELECT role, content, created_at FROM messages WHERE session_id = ?1 ORDER BY id";
constexpr const char* kInsertMessage =
    "INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kInsertProvenance =
    "INSERT INTO project_thread_sources (project_id, thread_id, source_project_id, source_thread_id, source_provider) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

struct SourceSession {
  int64_t id;
  std::string started_at;
  std::optional<std::string> title;
  std::optional<std::string> kind;
};

// Copies the messages of one session in order; returns how many were copied.
Result<int64_t> copy_session_messages(sqlite::Connection& conn, int64_t from_session, int64_t to_session) {
  QM_TRY(sqlite::Statement read, conn.prepare(kSessionMessages));
  QM_TRY(sqlite::Statement write, conn.prepare(kInsertMessage));
  read.bind(1, from_session);
  int64_t copied = 0;
  while (true) {
    QM_TRY(bool row, read.step());
    if (!row) break;
    write.bind_all(to_session, read.get_text(0), read.get_text(1), read.get_text(2));
    QM_CHECK(write.step());
    QM_CHECK(write.reset());
    ++copied;
  }
  return copied;
}

Result<ThreadSummary> copy_in_transaction(sqlite::Connection& conn, int64_t source_thread_id, int64_t target_project_id,
                                          const std::optional<std::string>& title) {
  QM_TRY(auto source, conn.query_one(
                          kSourceThread,
                          [](const sqlite::Statement& row) {
                            return std::make_tuple(row.get_int64(0), row.get_text(1), row.get_text(2));
                          },
                          source_thread_id));
  const auto& [source_project_id, source_title, source_origin] = source;
  if (source_origin == "manual") return err(kOnlyLibraryThreads);

  QM_TRY(std::string target_origin,
         conn.query_one(
             "SELECT origin FROM projects WHERE id = ?1", [](const sqlite::Statement& row) { return row.get_text(0); },
             target_project_id));
  if (target_origin != "manual") return err(kTargetNotManual);

  const bool title_given = title && !unicode::trim(*title).empty();
  const std::string chosen_title = title_given ? *title : "Copy of " + source_title;
  const std::string created_at = format_rfc3339(now_utc());
  QM_CHECK(conn.execute(kInsertCopy, target_project_id, chosen_title, created_at));
  const int64_t copy_id = conn.last_insert_rowid();

  QM_TRY(
      auto sessions,
      conn.query(
          kSourceSessions,
          [](const sqlite::Statement& row) {
            return SourceSession{row.get_int64(0), row.get_text(1), row.get_optional_text(2), row.get_optional_text(3)};
          },
          source_thread_id));
  int64_t message_count = 0;
  for (const auto& session : sessions) {
    QM_TRY(int64_t copy_session,
           repositories::sessions::open_session(conn, copy_id, session.kind, session.title, session.started_at));
    QM_TRY(int64_t copied, copy_session_messages(conn, session.id, copy_session));
    message_count += copied;
  }

  QM_CHECK(
      conn.execute(kInsertProvenance, target_project_id, copy_id, source_project_id, source_thread_id, source_origin));
  return ThreadSummary{copy_id, chosen_title, created_at, std::string("manual"), message_count};
}

}  // namespace

Result<ThreadSummary> copy_library_thread_to_project(const std::filesystem::path& db_path, int64_t source_thread_id,
                                                     int64_t target_project_id,
                                                     const std::optional<std::string>& title) {
  return change_messages(db_path, [&](sqlite::Connection& conn) -> Result<ThreadSummary> {
    QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
    return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) {
      return copy_in_transaction(tx, source_thread_id, target_project_id, title);
    });
  });
}

}  // namespace qm::services::work
