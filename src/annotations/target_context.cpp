#include "annotations/target_context.h"

namespace qm::annotations {
namespace {

constexpr const char* kMessageContext = R"sql(
SELECT t.project_id, t.id
FROM messages m JOIN sessions s ON s.id = m.session_id JOIN threads t ON t.id = s.thread_id
WHERE m.id = ?1)sql";

Result<TargetContext> message_context(sqlite::Connection& conn, int64_t message_id) {
  return conn.query_one(
      kMessageContext,
      [](const sqlite::Statement& row) {
        return TargetContext{row.get_int64(0), row.get_int64(1)};
      },
      message_id);
}

}  // namespace

Result<TargetContext> resolve_context_for_target(sqlite::Connection& conn, const std::string& target_type,
                                                 int64_t target_id) {
  if (target_type == "project") return TargetContext{target_id, std::nullopt};
  if (target_type == "curation") return TargetContext{};
  if (target_type == "thread") {
    QM_TRY(int64_t project_id, conn.query_one(
                                   "SELECT project_id FROM threads WHERE id = ?1",
                                   [](const sqlite::Statement& row) { return row.get_int64(0); }, target_id));
    return TargetContext{project_id, target_id};
  }
  if (target_type == "message") return message_context(conn, target_id);
  if (target_type == "curation_item") {
    auto message_id = conn.query_one(
        "SELECT source_message_id FROM curation_items WHERE id = ?1",
        [](const sqlite::Statement& row) { return row.get_int64(0); }, target_id);
    if (!message_id.ok()) return TargetContext{};
    return message_context(conn, *message_id);
  }
  return err(kUnsupportedTargetType + target_type);
}

}  // namespace qm::annotations
