/*
 * Runs the repositories' operations for callers that hold only a database path. Listing, creating
 * and renaming projects open a connection and return the repository's result directly. Deletions,
 * edits and appended messages go through change_messages, which closes the connection once the
 * change succeeds and then updates the index. A failed change returns before the index is touched.
 */
#include "services/work.h"

#include "repositories/messages.h"
#include "repositories/projects.h"
#include "repositories/threads.h"
#include "services/message_change.h"

namespace qm::services::work {

Result<std::vector<ProjectSummary>> list_projects(const std::filesystem::path& db_path) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return repositories::projects::list_projects(conn);
}

Result<ProjectSummary> create_project(const std::filesystem::path& db_path, const std::string& name) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return repositories::projects::create_project(conn, name);
}

Status rename_project(const std::filesystem::path& db_path, int64_t project_id, const std::string& new_name) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return repositories::projects::rename_project(conn, project_id, new_name);
}

// Unlike creating or renaming a project, this takes the change_messages path, so the index is
// updated after the deletion.
Status delete_project(const std::filesystem::path& db_path, int64_t project_id) {
  return change_messages(db_path, [&](sqlite::Connection& conn) {
    return repositories::projects::delete_project(conn, project_id);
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

// An error does not prove that the old text is still there: when only the index update failed, the
// new content is already stored.
Status update_message_content(const std::filesystem::path& db_path, int64_t message_id,
                              const std::string& new_content) {
  return change_messages(db_path, [&](sqlite::Connection& conn) {
    return repositories::messages::update_message_content(conn, message_id, new_content);
  });
}

// When the index update fails, the caller gets the error in place of the row and so does not learn
// the new message's id. Calling again would append a second message.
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
