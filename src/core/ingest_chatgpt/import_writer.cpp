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
constexpr std::string_view kInsertMessage =
    "INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)";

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
  return conn.last_insert_rowid();
}

}  // namespace

Result<int64_t> insert_imported_conversations(sqlite::Connection& conn, std::string_view origin,
                                              std::string_view project_name, std::string_view description,
                                              const Conversations& conversations) {
  QM_TRY(sqlite::Statement project, conn.prepare(kInsertProject));
  QM_TRY(int64_t project_id, insert(conn, project, project_name, description, now_rfc3339(), origin));
  QM_TRY(sqlite::Statement thread, conn.prepare(kInsertThread));
  QM_TRY(sqlite::Statement session, conn.prepare(kInsertSession));
  QM_TRY(sqlite::Statement message, conn.prepare(kInsertMessage));
  for (const auto& conversation : conversations) {
    if (conversation.messages.empty()) continue;
    QM_TRY(int64_t thread_id, insert(conn, thread, project_id, conversation.title, conversation.created_at));
    QM_TRY(int64_t session_id, insert(conn, session, thread_id, conversation.created_at));
    for (const auto& m : conversation.messages) {
      if (m.role == "system" || is_blank(m.content)) continue;
      QM_CHECK(insert(conn, message, session_id, m.role, m.content, m.created_at));
    }
  }
  return project_id;
}

}  // namespace qm::core::ingest_chatgpt
