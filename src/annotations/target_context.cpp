/*
 * Finds the project and thread to store with an annotation by branching on the target type.
 * Threads and messages are looked up through their repositories, and a curation item is first
 * turned into its source message, then resolved like any message.
 */
#include "annotations/target_context.h"

#include "repositories/messages.h"
#include "repositories/threads.h"

namespace qm::annotations {
namespace {

Result<TargetContext> message_context(sqlite::Connection& conn, int64_t message_id) {
  QM_TRY(auto place, repositories::messages::get_message_place(conn, message_id));
  return TargetContext{place.project_id, place.thread_id};
}

}  // namespace

Result<TargetContext> resolve_context_for_target(sqlite::Connection& conn, const std::string& target_type,
                                                 int64_t target_id) {
  // The id is taken as given, without a query; create_annotation has checked by then that the
  // project exists.
  if (target_type == "project") return TargetContext{target_id, std::nullopt};
  if (target_type == "curation") return TargetContext{};
  if (target_type == "thread") {
    QM_TRY(auto thread, repositories::threads::get_thread_header(conn, target_id));
    return TargetContext{thread.project_id, target_id};
  }
  if (target_type == "message") return message_context(conn, target_id);
  if (target_type == "curation_item") {
    auto message_id = conn.query_one(
        "SELECT source_message_id FROM curation_items WHERE id = ?1",
        [](const sqlite::Statement& row) { return row.get_int64(0); }, target_id);
    if (!message_id.ok()) return TargetContext{};
    // Unlike an unreadable item, a source message that cannot be looked up is an error.
    return message_context(conn, *message_id);
  }
  return err(kUnsupportedTargetType + target_type);
}

}  // namespace qm::annotations
