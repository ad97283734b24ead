#include "repositories/messages.h"

#include "core/time.h"
#include "repositories/sessions.h"
#include "storage/row_reader.h"

namespace qm::repositories::messages {
namespace {

constexpr const char* kThreadOrigin = R"sql(
SELECT COALESCE(t.origin, 'import')
FROM messages m JOIN sessions s ON s.id = m.session_id JOIN threads t ON t.id = s.thread_id
WHERE m.id = ?1)sql";

constexpr const char* kMessageThread = R"sql(
SELECT s.thread_id FROM messages m JOIN sessions s ON s.id = m.session_id WHERE m.id = ?1)sql";

constexpr const char* kInsertMessage =
    "INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)";

Result<MessageRow> insert_message(sqlite::Connection& conn, int64_t session_id, const std::string& role,
                                  const std::string& content, const std::string& created_at) {
  QM_CHECK(conn.execute(kInsertMessage, session_id, role, content, created_at));
  return MessageRow{conn.last_insert_rowid(), role, content, created_at};
}

}  // namespace

Result<bool> is_manual_message(sqlite::Connection& conn, int64_t message_id) {
  QM_TRY(auto manual, conn.query_optional(
                          kThreadOrigin,
                          [](const sqlite::Statement& row) {
                            return row.column_type(0) == SQLITE_TEXT && row.get_text(0) == "manual";
                          },
                          message_id));
  return manual.value_or(false);
}

Status delete_message(sqlite::Connection& conn, int64_t message_id) {
  QM_TRY(bool manual, is_manual_message(conn, message_id));
  if (!manual) return err(kOnlyManualDelete);
  QM_CHECK(conn.execute("DELETE FROM messages WHERE id = ?1", message_id));
  return {};
}

Status update_message_content(sqlite::Connection& conn, int64_t message_id, const std::string& new_content) {
  QM_TRY(bool manual, is_manual_message(conn, message_id));
  if (!manual) return err(kOnlyManualEdit);
  QM_CHECK(conn.execute("UPDATE messages SET content = ?1 WHERE id = ?2", new_content, message_id));
  return {};
}

Status add_message_ref(sqlite::Connection& conn, int64_t project_id, int64_t message_id,
                       const std::optional<std::string>& note, const std::optional<std::string>& tags) {
  QM_CHECK(
      conn.execute("INSERT OR IGNORE INTO project_message_refs (project_id, message_id, note, tags, created_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   project_id, message_id, note, tags, format_rfc3339(now_utc())));
  return {};
}

Result<int64_t> get_message_thread_id(sqlite::Connection& conn, int64_t message_id) {
  return with_prefix(conn.query_one(
                         kMessageThread, [](const sqlite::Statement& row) { return row.get_int64(0); }, message_id),
                     "Failed to get thread ID for message: ");
}

Result<MessageRow> append_message_to_thread(sqlite::Connection& conn, int64_t thread_id, const std::string& role,
                                            const std::string& content) {
  const std::string created_at = format_rfc3339(now_utc());
  // A second clock reading: a session opened here never starts before the message it opens for.
  QM_TRY(int64_t session,
         sessions::find_or_open_session(conn, thread_id, "chat", std::nullopt, format_rfc3339(now_utc())));
  return insert_message(conn, session, role, content, created_at);
}

Result<MessageRow> append_message_to_session(sqlite::Connection& conn, int64_t session_id, const std::string& role,
                                             const std::string& content) {
  return insert_message(conn, session_id, role, content, format_rfc3339(now_utc()));
}

Result<std::vector<MessageRow>> list_messages_for_session(sqlite::Connection& conn, int64_t session_id) {
  return conn.query("SELECT id, role, content, created_at FROM messages WHERE session_id = ?1 ORDER BY id ASC",
                    sqlite::read_row<MessageRow>, session_id);
}

}  // namespace qm::repositories::messages
