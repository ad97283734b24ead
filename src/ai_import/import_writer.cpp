#include "ai_import/import_writer.h"

#include <algorithm>

#include "ai_import/roles_and_times.h"
#include "core/unicode.h"
#include "repositories/messages.h"
#include "repositories/projects.h"
#include "storage/db/schema_sql.h"

namespace qm::ai_import {
namespace {

constexpr std::string_view kThreadOrigin = "import";
const std::optional<std::string> kSessionKind = "chat";
const std::optional<std::string> kSessionTitle = "Imported conversation";
constexpr size_t kMessagesPerStatement = 64;

constexpr std::string_view kTriggersOnWrittenTables =
    "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name IN ('projects', 'threads', 'sessions', "
    "'messages', 'saved_memory_items', 'saved_memory_decisions', 'source_assets')";

// The change log's trigger on inserts into messages.
constexpr std::string_view kMessageLogTrigger = storage::db::sql::kFulltextTriggers[0];
// SQLite gives every AUTOINCREMENT table that a statement's triggers may write a row in
// sqlite_sequence, so the first insert into messages with the change log's trigger running left
// one for the log (0 while it logged nothing). The capsule keeps it so.
constexpr std::string_view kChangeLogSequence =
    "INSERT INTO sqlite_sequence (name, seq) SELECT 'fulltext_changes', 0 "
    "WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'fulltext_changes')";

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

bool keeps(const ImportedMessage& m) { return m.role != "system" && !is_blank(m.content); }

}  // namespace

Status ImportWriter::start() {
  if (started_) return {};
  QM_TRY(SchemaTriggersOff off, SchemaTriggersOff::start(*conn_));
  triggers_off_.emplace(std::move(off));
  QM_TRY(auto threads, repositories::threads::ThreadInserter::prepare(*conn_));
  threads_.emplace(std::move(threads));
  QM_TRY(auto sessions, repositories::sessions::SessionOpener::prepare(*conn_));
  sessions_.emplace(std::move(sessions));
  QM_TRY(messages_, conn_->prepare(repositories::messages::insert_messages_sql(kMessagesPerStatement)));
  rows_.resize(kMessagesPerStatement);
  started_ = true;
  return {};
}

// The project is written with the first thread, so an import that stores no conversation (a
// memories file, an export of empty chats) leaves no empty project behind.
Status ImportWriter::write_project() {
  if (project_id_) return {};
  QM_TRY(project_id_,
         repositories::projects::insert_project(*conn_, project_name_, description_, now_rfc3339(), origin_));
  if (hooks_ && hooks_->started) QM_CHECK(hooks_->started(*conn_));
  return {};
}

Status ImportWriter::add(const ImportedConversation& conversation) {
  QM_CHECK(start());
  if (conversation.messages.empty()) return {};
  QM_CHECK(write_project());
  int64_t kept = 0;
  for (const auto& m : conversation.messages) kept += keeps(m);
  // With the triggers running, they count the messages as they are written.
  const int64_t count = triggers_off_->active() ? kept : 0;
  QM_TRY(int64_t thread_id,
         threads_->insert(*project_id_, conversation.title, kThreadOrigin, conversation.created_at, count));
  ++threads_written_;
  QM_TRY(int64_t session_id, sessions_->open(thread_id, kSessionKind, kSessionTitle, conversation.created_at));
  for (const auto& m : conversation.messages) {
    if (!keeps(m)) continue;
    Row& row = rows_[pending_++];
    row.session_id = session_id;
    row.thread_id = thread_id;
    if (hooks_ && hooks_->written) row.thread_title.assign(conversation.title);
    row.role.assign(m.role);
    row.content.assign(m.content);
    row.created_at.assign(m.created_at);
    if (pending_ == kMessagesPerStatement) QM_CHECK(write_messages());
  }
  return {};
}

Status ImportWriter::write_messages() {
  if (!wrote_messages_) QM_CHECK(triggers_off_->before_first_message());
  wrote_messages_ = true;
  sqlite::Statement rest;
  sqlite::Statement* stmt = &messages_;
  if (pending_ < kMessagesPerStatement) {
    QM_TRY(rest, conn_->prepare(repositories::messages::insert_messages_sql(pending_)));
    stmt = &rest;
  }
  int index = 1;
  for (size_t i = 0; i < pending_; ++i) {
    const Row& row = rows_[i];
    stmt->bind(index++, row.session_id);
    stmt->bind_borrowed(index++, row.role);
    stmt->bind_borrowed(index++, row.content);
    stmt->bind_borrowed(index++, row.created_at);
  }
  const size_t count = std::exchange(pending_, 0);
  Result<bool> stepped = stmt->step();
  // The rows are about to be filled again: the statement lets go of them first.
  QM_CHECK(stmt->reset());
  QM_CHECK(stepped);
  return tell_written(conn_->last_insert_rowid(), count);
}

// The rows of one statement took consecutive ids in their order, the last one `last_id`: the
// transaction holds the write lock, so no other insert comes between them.
Status ImportWriter::tell_written(int64_t last_id, size_t count) {
  if (!hooks_ || !hooks_->written) return {};
  const int64_t first_id = last_id - static_cast<int64_t>(count) + 1;
  for (size_t i = 0; i < count; ++i) {
    const Row& row = rows_[i];
    QM_CHECK(hooks_->written({first_id + static_cast<int64_t>(i), row.thread_id, *project_id_, project_name_,
                              row.thread_title, row.content, row.created_at}));
  }
  return {};
}

Result<std::optional<int64_t>> ImportWriter::finish() {
  QM_CHECK(start());
  if (pending_) QM_CHECK(write_messages());
  return project_id_;
}

Result<SchemaTriggersOff> SchemaTriggersOff::start(sqlite::Connection& conn) {
  QM_TRY(std::vector<std::string> names,
         conn.query(kTriggersOnWrittenTables, [](const sqlite::Statement& s) { return s.get_text(0); }));
  auto known = [](const auto& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  for (const auto& name : names) {
    if (!known(storage::db::sql::kFulltextTriggers, name) && !known(storage::db::sql::kMessageCountTriggers, name))
      return SchemaTriggersOff(nullptr, false);
  }
  if (sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK) {
    return SchemaTriggersOff(nullptr, false);
  }
  const bool message_log = std::find(names.begin(), names.end(), kMessageLogTrigger) != names.end();
  return SchemaTriggersOff(&conn, message_log);
}

SchemaTriggersOff::~SchemaTriggersOff() {
  if (conn_) sqlite3_db_config(conn_->raw(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

Status SchemaTriggersOff::before_first_message() {
  if (!conn_ || !skips_message_log_) return {};
  QM_CHECK(conn_->exec(kChangeLogSequence));
  return {};
}

}  // namespace qm::ai_import
