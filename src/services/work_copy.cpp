/*
 * Copies a library thread into a manual project. The transaction runs inside change_messages, so
 * the index is updated only after the commit, and an error in any step of the copy skips that
 * update.
 */
#include "core/time.h"
#include "core/unicode.h"
#include "repositories/projects.h"
#include "repositories/thread_copies.h"
#include "repositories/threads.h"
#include "services/message_change.h"
#include "services/work.h"

namespace qm::services::work {
namespace {

namespace copies = repositories::thread_copies;

// Both origins are checked before the first write, so a refused copy has nothing to undo.
Result<ThreadSummary> copy_in_transaction(sqlite::Connection& conn, int64_t source_thread_id, int64_t target_project_id,
                                          const std::optional<std::string>& title) {
  QM_TRY(copies::CopySource source, copies::get_copy_source(conn, source_thread_id));
  if (source.project_origin == "manual") return err(kOnlyLibraryThreads);

  QM_TRY(std::string target_origin, repositories::projects::get_project_origin(conn, target_project_id));
  if (target_origin != "manual") return err(kTargetNotManual);

  // Trimming serves the test only: " Plan " is stored with its spaces, while a title of three
  // spaces for the source "Budget" becomes "Copy of Budget".
  const bool title_given = title && !unicode::trim(*title).empty();
  const std::string chosen_title = title_given ? *title : "Copy of " + source.title;
  const std::string created_at = format_rfc3339(now_utc());
  // The thread comes first because the copied sessions and the source record both need its id.
  QM_TRY(int64_t copy_id,
         repositories::threads::insert_thread(conn, target_project_id, chosen_title, "manual", created_at));
  QM_TRY(int64_t message_count, copies::copy_sessions(conn, source_thread_id, copy_id));
  QM_CHECK(copies::record_copy_source(conn, target_project_id, copy_id, source.project_id, source_thread_id,
                                      source.project_origin));
  // Built from the values just written, without reading the row back.
  return ThreadSummary{copy_id, chosen_title, created_at, std::string("manual"), message_count};
}

}  // namespace

Result<ThreadSummary> copy_library_thread_to_project(const std::filesystem::path& db_path, int64_t source_thread_id,
                                                     int64_t target_project_id,
                                                     const std::optional<std::string>& title) {
  return change_messages(db_path, [&](sqlite::Connection& conn) -> Result<ThreadSummary> {
    // SQLite sets this per connection and ignores it inside an open transaction, so it must come
    // before with_transaction.
    QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
    return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) {
      return copy_in_transaction(tx, source_thread_id, target_project_id, title);
    });
  });
}

}  // namespace qm::services::work
