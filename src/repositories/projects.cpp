/*
 * Maps project operations to SQL on the projects table. Both ways of creating a project share one
 * insert and take the new id from the connection straight afterwards. Renaming and deleting
 * recognise an unknown project by a row count of zero. Deleting is the one operation in a
 * transaction, as runs are detached before the project row goes.
 */
#include "repositories/projects.h"

#include "core/time.h"
#include "core/unicode.h"
#include "storage/row_reader.h"
#include "storage/runs/runs.h"

namespace qm::repositories::projects {
namespace {

// The count is a subquery, so a project without threads stays in the list, with 0 in place of a
// null SUM.
constexpr const char* kListProjects = R"sql(
SELECT p.id, p.name, p.description, p.created_at, p.origin,
       (SELECT COALESCE(SUM(t.message_count), 0) FROM threads t WHERE t.project_id = p.id)
FROM projects p
ORDER BY p.created_at DESC)sql";

constexpr const char* kInsertProject =
    "INSERT INTO projects (name, description, created_at, origin) VALUES (?1, ?2, ?3, ?4)";

}  // namespace

Result<std::vector<ProjectSummary>> list_projects(sqlite::Connection& conn) {
  return conn.query(kListProjects, sqlite::read_row<ProjectSummary>);
}

Result<ProjectSummary> create_project(sqlite::Connection& conn, const std::string& name) {
  const std::string created_at = format_rfc3339(now_utc());
  // The description is stored as null here, whereas insert_project stores a text.
  QM_CHECK(conn.execute(kInsertProject, name, std::nullopt, created_at, "manual"));
  return ProjectSummary{conn.last_insert_rowid(), name, std::nullopt, created_at, "manual", 0};
}

Result<int64_t> insert_project(sqlite::Connection& conn, const std::string& name, const std::string& description,
                               const std::string& created_at, std::string_view origin) {
  QM_CHECK(conn.execute(kInsertProject, name, description, created_at, origin));
  return conn.last_insert_rowid();
}

Status rename_project(sqlite::Connection& conn, int64_t project_id, const std::string& new_name) {
  // Trimming comes before the test, so a name of blanks alone is refused and " Notes " is stored
  // as "Notes".
  const std::string name = unicode::trim(new_name);
  if (name.empty()) return err(kProjectNameEmpty);
  QM_TRY(int64_t changed, conn.execute("UPDATE projects SET name = ?1 WHERE id = ?2", name, project_id));
  // SQLite counts matched rows even if the value stays the same, so renaming to the current name
  // succeeds.
  if (changed == 0) return err(kProjectNotFound);
  return {};
}

Status delete_project(sqlite::Connection& conn, int64_t project_id) {
  QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& c) -> Status {
    // Runs let go of the project before the delete removes the rows they refer to.
    QM_CHECK(storage::runs::detach_runs_from_project(c, project_id));
    QM_TRY(int64_t deleted, c.execute("DELETE FROM projects WHERE id = ?1", project_id));
    if (deleted == 0) return err(kProjectNotFound);
    return {};
  });
}

Result<std::string> get_project_origin(sqlite::Connection& conn, int64_t project_id) {
  return conn.query_one(
      "SELECT origin FROM projects WHERE id = ?1", [](const sqlite::Statement& row) { return row.get_text(0); },
      project_id);
}

Result<bool> project_exists(sqlite::Connection& conn, int64_t project_id) {
  return conn.query_one(
      "SELECT EXISTS(SELECT 1 FROM projects WHERE id = ?1)",
      [](const sqlite::Statement& row) { return row.get_int64(0) != 0; }, project_id);
}

}  // namespace qm::repositories::projects
