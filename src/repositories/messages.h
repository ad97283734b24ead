// Messages: edits and deletes under the manual-only rule, bookmarks in a project, the thread of a
// message, appends to a thread or a session, the messages of a session, copies of them, the
// import's insert, and the reads other layers make of a message and where it sits.
//
// The manual-only rule: a message may be edited or deleted only when the thread that holds it has
// the origin "manual" (compared exactly; no origin counts as "import"). A message that cannot be
// found counts as not manual. Appending and bookmarking are not subject to it.
//
// Every function works on the caller's connection and opens, commits and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::repositories::messages {

using repositories::MessageRow;

inline constexpr const char* kOnlyManualDelete = "Only manual messages can be deleted.";
inline constexpr const char* kOnlyManualEdit = "Only manual messages can be edited.";

// A missing message is not manual; a database error is passed on, never read as "not manual".
Result<bool> is_manual_message(sqlite::Connection& conn, int64_t message_id);

Status delete_message(sqlite::Connection& conn, int64_t message_id);

// Stores the content exactly as given (not trimmed; an empty text too).
Status update_message_content(sqlite::Connection& conn, int64_t message_id, const std::string& new_content);

// Bookmarks a message in a project; a pair that already has a reference keeps its first note and tags.
Status add_message_ref(sqlite::Connection& conn, int64_t project_id, int64_t message_id,
                       const std::optional<std::string>& note, const std::optional<std::string>& tags);

// Fails with "Failed to get thread ID for message: " and the database text.
Result<int64_t> get_message_thread_id(sqlite::Connection& conn, int64_t message_id);

// Adds the message to the thread's newest "chat" session (a null kind counts as "chat"), opening one
// when the thread has none. The two inserts are separate statements: a session opened before a
// failed message insert stays and serves the next append.
Result<MessageRow> append_message_to_thread(sqlite::Connection& conn, int64_t thread_id, const std::string& role,
                                            const std::string& content);

Result<MessageRow> append_message_to_session(sqlite::Connection& conn, int64_t session_id, const std::string& role,
                                             const std::string& content);

// Oldest first.
Result<std::vector<MessageRow>> list_messages_for_session(sqlite::Connection& conn, int64_t session_id);

// Copies the messages of one session to another in order; returns how many were copied.
Result<int64_t> copy_session_messages(sqlite::Connection& conn, int64_t from_session, int64_t to_session);

// The insert of `count` messages in one statement, for a writer of many (the import): each binds
// session_id, role, content and created_at in that order. The rows take consecutive ids in order.
std::string insert_messages_sql(size_t count);

// The project and thread that hold a message.
struct MessagePlace {
  int64_t project_id = 0;
  int64_t thread_id = 0;
};

// Fails with the helper's "no rows" text when there is no such message.
Result<MessagePlace> get_message_place(sqlite::Connection& conn, int64_t message_id);

Result<bool> message_exists(sqlite::Connection& conn, int64_t message_id);

// The messages of every session of every thread of the project.
Result<int64_t> count_messages_of_project(sqlite::Connection& conn, int64_t project_id);

// For a reader of another table that shows where each of its messages sits: the joins that bind the
// message whose id is `message_id_column` as m, its session as s, its thread as t and its project as
// p. The column is a name of the caller's statement, never a value.
std::string join_message_place(std::string_view message_id_column);

}  // namespace qm::repositories::messages
