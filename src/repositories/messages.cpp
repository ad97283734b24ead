/*
 * Reaches a message's thread by way of its session, since a messages row holds only session_id.
 * Editing and deleting first ask is_manual_message and write only on a true answer. Both appends
 * end in insert_message: the thread append first gets a session from the sessions functions, the
 * session append goes there directly. Copying runs the same insert text through a prepared
 * statement, and the import gets a longer multi-row text to prepare itself. Steps that belong
 * together are separate statements here, so a caller that needs them to succeed or fail as one
 * must hold a transaction.
 */
#include "repositories/messages.h"

#include "core/time.h"
#include "repositories/sessions.h"
#include "storage/row_reader.h"

namespace qm::repositories::messages {
namespace {

// A null origin is read as 'import', so it can't equal "manual". The inner joins give no row when
// the message, its session or its thread is absent, which is_manual_message turns into false.
constexpr const char* kThreadOrigin = R"sql(
SELECT COALESCE(t.origin, 'import')
FROM messages m JOIN sessions s ON s.id = m.session_id JOIN threads t ON t.id = s.thread_id
WHERE m.id = ?1)sql";

constexpr const char* kMessageThread = R"sql(
SELECT s.thread_id FROM messages m JOIN sessions s ON s.id = m.session_id WHERE m.id = ?1)sql";

// Shared by insert_message and copy_session_messages; both bind session, role, content and
// created_at by position, so a change of order here must reach both.
constexpr const char* kInsertMessage =
    "INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)";

// The three columns stand in the order of parameters 2 to 4 of kInsertMessage, which the copy loop
// relies on. Ordering by id matters because message lists sort by id: copies written in another
// order would be listed in that order.
constexpr const char* kSessionMessages =
    "SELECT role, content, created_at FROM messages WHERE session_id = ?1 ORDER BY id";

// Ends right after VALUES and a space; insert_messages_sql appends the groups of placeholders.
constexpr std::string_view kInsertMessages = "INSERT INTO messages (session_id, role, content, created_at) VALUES ";

constexpr const char* kMessagePlace = R"sql(
SELECT t.project_id, t.id
FROM messages m JOIN sessions s ON s.id = m.session_id JOIN threads t ON t.id = s.thread_id
WHERE m.id = ?1)sql";

// Adds up the counter stored on each thread and doesn't count rows in messages. COALESCE turns the
// null SUM of a project without threads into 0.
constexpr const char* kProjectMessageCount =
    "SELECT COALESCE(SUM(message_count), 0) FROM threads WHERE project_id = ?1";

// Builds the returned row from its arguments and does not read it back. The id is the connection's
// last insert id, so no other insert may run on this connection between the two lines.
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
                            // SQLite can keep a value of another type in a text column, so the
                            // type is tested before the text. The comparison is case-sensitive:
                            // "Manual" gives false.
                            return row.column_type(0) == SQLITE_TEXT && row.get_text(0) == "manual";
                          },
                          message_id));
  // Only the absence of a row arrives here as an empty value; a failed query has already returned
  // its error.
  return manual.value_or(false);
}

Status delete_message(sqlite::Connection& conn, int64_t message_id) {
  QM_TRY(bool manual, is_manual_message(conn, message_id));
  // An unknown id also ends here, with the same text as an imported message, because both come
  // back as not manual.
  if (!manual) return err(kOnlyManualDelete);
  QM_CHECK(conn.execute("DELETE FROM messages WHERE id = ?1", message_id));
  return {};
}

Status update_message_content(sqlite::Connection& conn, int64_t message_id, const std::string& new_content) {
  QM_TRY(bool manual, is_manual_message(conn, message_id));
  if (!manual) return err(kOnlyManualEdit);
  // Only the content changes; role and created_at keep their first values.
  QM_CHECK(conn.execute("UPDATE messages SET content = ?1 WHERE id = ?2", new_content, message_id));
  return {};
}

Status add_message_ref(sqlite::Connection& conn, int64_t project_id, int64_t message_id,
                       const std::optional<std::string>& note, const std::optional<std::string>& tags) {
  // OR IGNORE skips a row that breaks a uniqueness rule and still reports success, so the caller
  // can't tell a new bookmark from one that was there before.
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

// Expects two different sessions, because the read is still open while rows are inserted into the
// same table. An error midway leaves the rows copied so far in place unless the caller rolls them
// back.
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
    // SQLite needs a reset before a stepped statement can take new values. Old bindings survive
    // it, but bind_all replaces all four on the next round.
    QM_CHECK(write.reset());
    ++copied;
  }
  return copied;
}

// A count of 2 gives "VALUES (?, ?, ?, ?), (?, ?, ?, ?)" with parameters 1 to 8; the row at index
// i starts at parameter 4 * i + 1. The count must be at least 1, since SQLite does not accept
// VALUES with nothing after it, and 4 * count must stay within SQLite's limit on parameters.
std::string insert_messages_sql(size_t count) {
  std::string sql(kInsertMessages);
  for (size_t i = 0; i < count; ++i) sql += i ? ", (?, ?, ?, ?)" : "(?, ?, ?, ?)";
  return sql;
}

Result<MessagePlace> get_message_place(sqlite::Connection& conn, int64_t message_id) {
  return conn.query_one(
      kMessagePlace,
      [](const sqlite::Statement& row) {
        return MessagePlace{row.get_int64(0), row.get_int64(1)};
      },
      message_id);
}

Result<bool> message_exists(sqlite::Connection& conn, int64_t message_id) {
  // EXISTS yields one row holding 0 or 1 even for an unknown id, so query_one has a row to read
  // and absence is a plain false.
  return conn.query_one(
      "SELECT EXISTS(SELECT 1 FROM messages WHERE id = ?1)",
      [](const sqlite::Statement& row) { return row.get_int64(0) != 0; }, message_id);
}

Result<int64_t> count_messages_of_project(sqlite::Connection& conn, int64_t project_id) {
  return conn.query_one(
      kProjectMessageCount, [](const sqlite::Statement& row) { return row.get_int64(0); }, project_id);
}

// With "r.message_id" the text starts "JOIN messages m ON m.id = r.message_id". A column name
// can't be bound as a parameter, so it is pasted in. The caller's statement must leave the aliases
// m, s, t and p free, and the inner joins drop its rows whose message is gone.
std::string join_message_place(std::string_view message_id_column) {
  std::string sql = "JOIN messages m ON m.id = ";
  sql += message_id_column;
  sql += R"sql(
JOIN sessions s ON s.id = m.session_id
JOIN threads t ON t.id = s.thread_id
JOIN projects p ON p.id = t.project_id)sql";
  return sql;
}

}  // namespace qm::repositories::messages
