/*
 * Answers read-only questions about threads and projects, with a connection of its own for each
 * call and no state kept between calls. The project overview fills one struct from count queries
 * run in turn on that connection. The first query that fails ends the call with its error, so a
 * partly filled overview is never returned.
 */
#include "memory/memory_state.h"
#include "repositories/messages.h"
#include "repositories/thread_copies.h"
#include "repositories/threads.h"
#include "services/work.h"

namespace qm::services::work {
namespace {

constexpr const char* kProjectNoteCount =
    "SELECT COUNT(*) FROM annotations WHERE target_type = 'project' AND target_id = ?1";
// Matches the annotation's own project_id, while the project count above matches target_id. The
// differing target_type keeps one note out of both counts, and a note on a single message is in
// neither.
constexpr const char* kThreadNoteCount =
    "SELECT COUNT(*) FROM annotations WHERE project_id = ?1 AND target_type = 'thread'";

// COUNT(*) gives one row even when nothing matches, so a project without notes yields 0 and not a
// missing-row error.
Result<int64_t> count_notes(sqlite::Connection& conn, const char* sql, int64_t project_id) {
  return conn.query_one(
      sql, [](const sqlite::Statement& row) { return row.get_int64(0); }, project_id);
}

}  // namespace

Result<std::optional<ThreadSourceInfo>> get_thread_source_info(const std::filesystem::path& db_path,
                                                               int64_t thread_id) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return repositories::thread_copies::get_thread_source(conn, thread_id);
}

Result<ProjectWorkspaceOverview> get_project_workspace_overview(const std::filesystem::path& db_path,
                                                                int64_t project_id) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  ProjectWorkspaceOverview overview{project_id};
  QM_TRY(overview.thread_count, repositories::threads::count_threads_of_project(conn, project_id));
  QM_TRY(overview.copied_thread_count, repositories::thread_copies::count_copies_in_project(conn, project_id));
  QM_TRY(overview.message_count, repositories::messages::count_messages_of_project(conn, project_id));
  QM_TRY(overview.project_note_count, count_notes(conn, kProjectNoteCount, project_id));
  QM_TRY(overview.thread_note_count, count_notes(conn, kThreadNoteCount, project_id));
  QM_TRY(overview.active_memory_count, memory::count_active_items_of_project(conn, project_id));
  QM_TRY(overview.pending_memory_proposal_count, memory::count_pending_proposals_of_project(conn, project_id));
  return overview;
}

}  // namespace qm::services::work
