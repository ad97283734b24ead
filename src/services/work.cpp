#include "services/work.h"

#include "core/time.h"
#include "core/unicode.h"
#include "repositories/messages.h"
#include "repositories/threads.h"
#include "services/message_change.h"
#include "storage/row_reader.h"
#include "storage/runs/runs.h"

namespace qm::services::work {
namespace {

constexpr const char* kListProjects = R"sql(
SELECT p.id, p.name, p.description, p.created_at, p.origin,
       (SELECT COUNT(*) FROM messages m JOIN sessions s ON s.id = m.session_id JOIN threads t ON t.id = s.thread_id
        WHERE t.project_id = p.id)
FROM projects p
ORDER BY p.created_at DESC)sql";

}  // namespace

Result<std::vector<ProjectSummary>> list_projects(const std::filesystem::path& db_path) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return conn.query(kListProjects, sqlite::read_row<ProjectSummary>);
}

Result<ProjectSummary> create_project(const std::filesystem::path& db_path, const std::string& name) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  const std::string created_at = format_rfc3339(now_utc());
  QM_CHECK(conn.execute("INSERT INTO projects (name, created_at, origin) VALUES (?1, ?2, 'manual')", name, created_at));
  return ProjectSummary{conn.last_insert_rowid(), name, std::nullopt, created_at, "manual", 0};
}

Status rename_project(const std::filesystem::path& db_path, int64_t project_id, const std::string& new_name) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  const std::string name = unicode::trim(new_name);
  if (name.empty()) return err(kProjectNameEmpty);
  QM_TRY(int64_t changed, conn.execute("UPDATE projects SET name = ?1 WHERE id = ?2", name, project_id));
  if (changed == 0) return err(kProjectNotFound);
  return {};
}

Status delete_project(const std::filesystem::path& db_path, int64_t project_id) {
  return change_messages(db_path, [&](sqlite::Connection& conn) -> Status {
    QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
    return sqlite::with_transaction(conn, [&](sqlite::Connection& c) -> Status {
      QM_CHECK(storage::runs::detach_runs_from_project(c, project_id));
      QM_TRY(int64_t deleted, c.execute("DELETE FROM projects WHERE id = ?1", project_id));
      if (deleted == 0) return err(kProjectNotFound);
      return {};
    });
  });
}

Status delete_thread(const std::filesystem::path& db_path, int64_t thread_id) {
  return change_messages(db_path, [&](sqlite::Connection& conn) {
    return repositories::threads::delete_thread(conn, thread_id);
  });
}

Status delete_message(const std::filesystem::path& db_path, int64_t message_id) {
  return change_messages(db_path, [&](sqlite::Connection& conn) {
    return repositories::messages::delete_message(conn, message_id);
  });
}

Status update_message_content(const std::filesystem::path& db_path, int64_t message_id,
                              const std::string& new_content) {
  return change_messages(db_path, [&](sqlite::Connection& conn) {
    return repositories::messages::update_message_content(conn, message_id, new_content);
  });
}

Result<MessageRow> append_message_to_thread(const std::filesystem::path& db_path, int64_t thread_id,
                                            const std::string& role, const std::string& content) {
  return change_messages(db_path, [&](sqlite::Connection& conn) {
    return repositories::messages::append_message_to_thread(conn, thread_id, role, content);
  });
}

Result<MessageRow> append_message_to_session(const std::filesystem::path& db_path, int64_t session_id,
                                             const std::string& role, const std::string& content) {
  return change_messages(db_path, [&](sqlite::Connection& conn) {
    return repositories::messages::append_message_to_session(conn, session_id, role, content);
  });
}

}  // namespace qm::services::work
