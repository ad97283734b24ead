#include "memory/memory_state.h"
#include "services/work.h"
#include "storage/row_reader.h"

namespace qm::services::work {
namespace {

constexpr const char* kThreadSource = R"sql(
SELECT pts.project_id, pts.thread_id, pts.source_project_id, sp.name, pts.source_thread_id, st.title,
       pts.source_provider, pts.copied_at
FROM project_thread_sources pts
JOIN threads st ON st.id = pts.source_thread_id
LEFT JOIN projects sp ON sp.id = pts.source_project_id
WHERE pts.thread_id = ?1
ORDER BY pts.copied_at DESC, pts.id DESC
LIMIT 1)sql";

// The overview's counts of library rows, in the order of its fields; each is bound to the project id
// (?1). The two memory counts follow them.
constexpr const char* kOverviewCounts[] = {
    "SELECT COUNT(*) FROM threads WHERE project_id = ?1",
    "SELECT COUNT(*) FROM project_thread_sources WHERE project_id = ?1",
    "SELECT COUNT(*) FROM messages m JOIN sessions s ON s.id = m.session_id JOIN threads t ON t.id = s.thread_id "
    "WHERE t.project_id = ?1",
    "SELECT COUNT(*) FROM annotations WHERE target_type = 'project' AND target_id = ?1",
    "SELECT COUNT(*) FROM annotations WHERE project_id = ?1 AND target_type = 'thread'",
};

}  // namespace

Result<std::optional<ThreadSourceInfo>> get_thread_source_info(const std::filesystem::path& db_path,
                                                               int64_t thread_id) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return conn.query_optional(kThreadSource, sqlite::read_row<ThreadSourceInfo>, thread_id);
}

Result<ProjectWorkspaceOverview> get_project_workspace_overview(const std::filesystem::path& db_path,
                                                                int64_t project_id) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  int64_t counts[std::size(kOverviewCounts)] = {};
  for (size_t i = 0; i < std::size(kOverviewCounts); ++i) {
    QM_TRY(counts[i],
           conn.query_one(
               kOverviewCounts[i], [](const sqlite::Statement& row) { return row.get_int64(0); }, project_id));
  }
  QM_TRY(int64_t active_memory, memory::count_active_items_of_project(conn, project_id));
  QM_TRY(int64_t pending_proposals, memory::count_pending_proposals_of_project(conn, project_id));
  return ProjectWorkspaceOverview{project_id, counts[0], counts[1],     counts[2],
                                  counts[3],  counts[4], active_memory, pending_proposals};
}

}  // namespace qm::services::work
