// Threads of a project: listing with message counts, creating a manual thread with its first
// session, renaming, deleting and reading its messages, all or a page; the reads other layers make of
// a thread.
//
// Every function works on the caller's connection; nothing here opens a connection, starts a
// transaction or keeps state. Failures are the database's own texts. Existence is not checked
// beyond what foreign keys enforce: missing rows give empty lists and no-op updates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::repositories::threads {

using repositories::MessageRow;
using repositories::ThreadSummary;

// Newest created_at first (equal times by id, highest first), each with the number of messages over
// all its sessions. An origin that is not stored as text reads as null. A page: at most `limit`
// threads, those after thread `after_id` in that order ("afterId names no thread of the project",
// "limit must be at least 1").
Result<std::vector<ThreadSummary>> list_threads(sqlite::Connection& conn, int64_t project_id,
                                                std::optional<int64_t> after_id = std::nullopt,
                                                std::optional<int64_t> limit = std::nullopt);

// Removes the thread with its sessions and messages (schema cascades) in one transaction; runs
// logged in it stay, their thread and session cleared. An unknown id succeeds.
Status delete_thread(sqlite::Connection& conn, int64_t thread_id);

// Stores the title exactly as given (an empty title too).
Status rename_thread(sqlite::Connection& conn, int64_t thread_id, const std::string& new_title);

// Every message of every session of the thread, by message id. The bounds read a page of a long
// thread: the messages with ids between `after_id` and `before_id` (both excluded), at most `limit`
// of them, the nearest to `before_id` when it is the only bound. "limit must be at least 1".
Result<std::vector<MessageRow>> get_thread_messages(sqlite::Connection& conn, int64_t thread_id,
                                                    std::optional<int64_t> after_id = std::nullopt,
                                                    std::optional<int64_t> before_id = std::nullopt,
                                                    std::optional<int64_t> limit = std::nullopt);

// A thread of origin "manual" with one session (null title and kind) started at its creation time.
Result<ThreadSummary> create_manual_thread(sqlite::Connection& conn, int64_t project_id, const std::string& title);

// A thread of any origin ("import", "manual"); returns its id.
Result<int64_t> insert_thread(sqlite::Connection& conn, int64_t project_id, const std::string& title,
                              std::string_view origin, const std::string& created_at);

// insert_thread over one prepared statement, for a writer that adds many threads in one transaction
// (the import). Lives no longer than its connection. `message_count` is the count the thread starts
// with: the number of messages a writer with the schema's triggers off will store in it, else 0.
class ThreadInserter {
 public:
  static Result<ThreadInserter> prepare(sqlite::Connection& conn);
  Result<int64_t> insert(int64_t project_id, std::string_view title, std::string_view origin,
                         std::string_view created_at, int64_t message_count);

 private:
  ThreadInserter(sqlite::Connection& conn, sqlite::Statement insert) : conn_(&conn), insert_(std::move(insert)) {}
  sqlite::Connection* conn_;
  sqlite::Statement insert_;
};

struct ThreadHeader {
  int64_t project_id = 0;
  std::string title;
};

// Fails with the helper's "no rows" text when there is no such thread.
Result<ThreadHeader> get_thread_header(sqlite::Connection& conn, int64_t thread_id);

Result<bool> thread_exists(sqlite::Connection& conn, int64_t thread_id);

Result<int64_t> count_threads_of_project(sqlite::Connection& conn, int64_t project_id);

// For a reader of another table that shows names: the joins that bind the project whose id is the
// expression `project_id` as p and the thread whose id is `thread_id` as t. Both are column names or
// parameters of the caller's statement, never values.
std::string join_project_and_thread(std::string_view project_id, std::string_view thread_id);

}  // namespace qm::repositories::threads
