// Threads of a project: listing with message counts, creating a manual thread with its first
// session, renaming, deleting and reading all messages.
//
// Every function works on the caller's connection; nothing here opens a connection, starts a
// transaction or keeps state. Failures are the database's own texts. Existence is not checked
// beyond what foreign keys enforce: missing rows give empty lists and no-op updates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::repositories::threads {

using repositories::MessageRow;
using repositories::ThreadSummary;

// Newest created_at first, each with the number of messages over all its sessions. An origin that
// is not stored as text reads as null.
Result<std::vector<ThreadSummary>> list_threads(sqlite::Connection& conn, int64_t project_id);

// Removes the thread with its sessions and messages (schema cascades) in one transaction; runs
// logged in it stay, their thread and session cleared. An unknown id succeeds.
Status delete_thread(sqlite::Connection& conn, int64_t thread_id);

// Stores the title exactly as given (an empty title too).
Status rename_thread(sqlite::Connection& conn, int64_t thread_id, const std::string& new_title);

// Every message of every session of the thread, by message id.
Result<std::vector<MessageRow>> get_thread_messages(sqlite::Connection& conn, int64_t thread_id);

// A thread of origin "manual" with one session (null title and kind) started at its creation time.
Result<ThreadSummary> create_manual_thread(sqlite::Connection& conn, int64_t project_id, const std::string& title);

}  // namespace qm::repositories::threads
