/*
 * Turns conversations into rows through prepared inserts that run from parent to child, since each
 * child row needs the id SQLite gave its parent. start() prepares the statements; add() writes the
 * thread and session at once but only queues the messages, which write_messages() sends in batches
 * that can span several conversations. Message rows may therefore lag behind their sessions until
 * finish() writes the remainder, so finish() has to be the last call.
 */
#include "core/ingest_chatgpt/import_writer.h"

#include "core/ingest_chatgpt/roles_and_times.h"
#include "core/unicode.h"

namespace qm::core::ingest_chatgpt {
namespace {

constexpr std::string_view kInsertProject =
    "INSERT INTO projects (name, description, created_at, origin) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kInsertThread =
    "INSERT INTO threads (project_id, title, origin, created_at) VALUES (?1, ?2, 'import', ?3)";
constexpr std::string_view kInsertSession =
    "INSERT INTO sessions (thread_id, started_at, title, kind) VALUES (?1, ?2, 'Imported conversation', 'chat')";
constexpr std::string_view kInsertMessages = "INSERT INTO messages (session_id, role, content, created_at) VALUES ";
// At four parameters a message, a full statement binds 256, well under SQLite's default limit.
constexpr size_t kMessagesPerStatement = 64;

// The insert of `count` messages: one "(?, ?, ?, ?)" each.
std::string insert_messages_sql(size_t count) {
  // A count of 2 ends in "VALUES (?, ?, ?, ?), (?, ?, ?, ?)". A count of 0 would leave the
  // statement without a row, so callers pass at least 1.
  std::string sql(kInsertMessages);
  for (size_t i = 0; i < count; ++i) sql += i ? ", (?, ?, ?, ?)" : "(?, ?, ?, ?)";
  return sql;
}

// True when the text holds nothing but Unicode white space; stops at the first other character,
// which for real messages is almost always the first byte.
bool is_blank(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (!(c == ' ' || (c >= 0x09 && c <= 0x0D))) return false;
      ++i;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    std::u32string decoded = unicode::decode(text.substr(i, len));
    // A piece that does not decode to exactly one character makes the text non-blank, so its
    // message is kept.
    if (decoded.size() != 1 || !unicode::is_whitespace(decoded[0])) return false;
    i += len;
  }
  return true;
}

// Runs a prepared insert with fresh values and gives the new row id.
template <class... A>
Result<int64_t> insert(sqlite::Connection& conn, sqlite::Statement& stmt, const A&... values) {
  QM_CHECK(stmt.reset());
  stmt.bind_all(values...);
  QM_TRY(bool row, stmt.step());
  (void)row;
  // Has to be read before the next insert on this connection, which would replace it.
  return conn.last_insert_rowid();
}

}  // namespace

Result<ImportWriter> ImportWriter::start(sqlite::Connection& conn, std::string_view origin, std::string project_name,
                                         std::string description) {
  ImportWriter writer(conn, std::string(origin), std::move(project_name), std::move(description));
  QM_TRY(writer.project_, conn.prepare(kInsertProject));
  QM_TRY(writer.thread_, conn.prepare(kInsertThread));
  QM_TRY(writer.session_, conn.prepare(kInsertSession));
  QM_TRY(writer.messages_, conn.prepare(insert_messages_sql(kMessagesPerStatement)));
  writer.pending_.reserve(kMessagesPerStatement);
  return writer;
}

Status ImportWriter::ensure_project() {
  if (project_id_) return {};
  // The values follow the order of ?1 to ?4. The project is dated by the time of the import, while
  // threads and sessions carry the conversation's own time.
  QM_TRY(project_id_, insert(*conn_, project_, project_name_, description_, now_rfc3339(), origin_));
  return {};
}

Status ImportWriter::add(ImportedConversation&& conversation) {
  QM_CHECK(ensure_project());
  if (conversation.messages.empty()) return {};
  QM_TRY(int64_t thread_id, insert(*conn_, thread_, *project_id_, conversation.title, conversation.created_at));
  QM_TRY(int64_t session_id, insert(*conn_, session_, thread_id, conversation.created_at));
  for (auto& m : conversation.messages) {
    if (m.role == "system" || is_blank(m.content)) continue;
    // The session id travels with the message because one batch can mix sessions. The message is
    // moved out, so the conversation is spent after this loop.
    pending_.push_back({session_id, std::move(m)});
    // Writing at exactly 64 keeps the queue from growing past one full statement.
    if (pending_.size() == kMessagesPerStatement) QM_CHECK(write_messages());
  }
  return {};
}

Status ImportWriter::write_messages() {
  // Declared outside the branch because stmt may point to it until the end of the method.
  sqlite::Statement rest;
  sqlite::Statement* stmt = &messages_;
  // 130 messages go out as two full batches on the shared statement and a last one of 2 with SQL
  // of its own length.
  if (pending_.size() < kMessagesPerStatement) {
    QM_TRY(rest, conn_->prepare(insert_messages_sql(pending_.size())));
    stmt = &rest;
  }
  QM_CHECK(stmt->reset());
  // SQLite numbers parameters from 1, so message k, counted from 0, takes 4k+1 to 4k+4.
  int index = 1;
  for (const auto& p : pending_) {
    stmt->bind(index++, p.session_id);
    stmt->bind(index++, p.message.role);
    stmt->bind(index++, p.message.content);
    stmt->bind(index++, p.message.created_at);
  }
  pending_.clear();
  QM_TRY(bool row, stmt->step());
  (void)row;
  return {};
}

Result<int64_t> ImportWriter::finish() {
  QM_CHECK(ensure_project());
  if (!pending_.empty()) QM_CHECK(write_messages());
  return *project_id_;
}

Result<int64_t> insert_imported_conversations(sqlite::Connection& conn, std::string_view origin,
                                              std::string_view project_name, std::string_view description,
                                              const Conversations& conversations) {
  QM_TRY(ImportWriter writer, ImportWriter::start(conn, origin, std::string(project_name), std::string(description)));
  for (const auto& conversation : conversations) QM_CHECK(writer.add(conversation));
  return writer.finish();
}

}  // namespace qm::core::ingest_chatgpt
