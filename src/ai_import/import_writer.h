// Writes imported conversations into a capsule: one project for the import (only once it has a
// thread), and per conversation with messages one thread ("import") with one session ("Imported
// conversation", "chat").
// Runs on the caller's connection, inside the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai_import/types.h"
#include "core/result.h"
#include "repositories/sessions.h"
#include "repositories/threads.h"
#include "storage/index/index.h"
#include "storage/sqlite.h"

namespace qm::ai_import {

// While it lives, the connection runs no triggers of the capsule's own schema, when the only ones
// on the tables an import writes are those of the full-text change log and of the threads' message
// counts. An import only inserts, with ids above every id used before, and the log records no such
// insert (the index finds those by id), so its insert trigger would only cost time: a quarter of the
// writing; the writer stores each new thread's count itself (`active`). Any other trigger keeps them
// all running. Statements must be prepared after it starts.
class SchemaTriggersOff {
 public:
  static Result<SchemaTriggersOff> start(sqlite::Connection& conn);
  SchemaTriggersOff(SchemaTriggersOff&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)), skips_message_log_(other.skips_message_log_) {}
  SchemaTriggersOff& operator=(SchemaTriggersOff&&) = delete;
  ~SchemaTriggersOff();

  // Before the first insert into messages: leaves the row that the skipped trigger would have
  // left in sqlite_sequence.
  Status before_first_message();
  // True while the triggers are off, so that the writer must count the threads' messages.
  bool active() const { return conn_ != nullptr; }

 private:
  SchemaTriggersOff(sqlite::Connection* conn, bool skips_message_log)
      : conn_(conn), skips_message_log_(skips_message_log) {}
  sqlite::Connection* conn_;  // none when nothing was turned off
  bool skips_message_log_ = false;
};

// Work done beside the import's writing, inside its transaction: `started` after its first write
// (so the write lock is held) and before its first message, `written` for each message once it
// is written, in id order, as the index's document (its content as stored, the views living for
// the call), and `all_written` after the last one (what the import writes after it,
// memories and media rows, changes no message, thread, session or project). An error fails the
// import. Any of them may be empty. An import that stores no conversation never calls `started`.
struct ImportHooks {
  std::function<Status(sqlite::Connection&)> started;
  std::function<Status(const storage::index::DocumentRow&)> written;
  std::function<Status(sqlite::Connection&)> all_written;
};

// Takes the conversations of one import as they are read. It touches the database first with the
// first conversation (or in finish() when there is none), so an export that cannot be read at all
// fails with its own error and has written nothing. System messages and messages of blank content
// are skipped, so a conversation can keep its thread and session without messages. The schema's
// triggers stay off (SchemaTriggersOff) until the writer is destroyed.
//
// Messages are written many to a statement, which costs a fraction of one statement each; their
// rows, ids and order are those of writing them one by one. finish() writes the last of them. The
// writer copies what it writes into rows of its own that serve again and again, so the
// conversation it is given can be filled again at once.
class ImportWriter {
 public:
  ImportWriter(sqlite::Connection& conn, std::string_view origin, std::string project_name, std::string description,
               const ImportHooks* hooks = nullptr)
      : conn_(&conn),
        origin_(origin),
        project_name_(std::move(project_name)),
        description_(std::move(description)),
        hooks_(hooks) {}
  Status add(const ImportedConversation& conversation);
  // Returns the project's id, none when no conversation had messages.
  Result<std::optional<int64_t>> finish();
  // The conversations stored, each as a thread.
  size_t threads_written() const { return threads_written_; }

 private:
  Status start();
  Status write_project();
  Status write_messages();

  struct Row {
    int64_t session_id = 0, thread_id = 0;
    std::string role, content, created_at;
    std::string thread_title;  // kept only for the hooks
  };
  Status tell_written(int64_t last_id, size_t count);
  sqlite::Connection* conn_;
  std::string origin_, project_name_, description_;
  std::optional<SchemaTriggersOff> triggers_off_;  // destroyed after the statements
  std::optional<int64_t> project_id_;
  std::optional<repositories::threads::ThreadInserter> threads_;
  sqlite::Statement messages_;
  std::optional<repositories::sessions::SessionOpener> sessions_;
  std::vector<Row> rows_;
  size_t pending_ = 0;  // rows_ not written yet
  bool wrote_messages_ = false;
  bool started_ = false;
  size_t threads_written_ = 0;
  const ImportHooks* hooks_;
};

}  // namespace qm::ai_import
