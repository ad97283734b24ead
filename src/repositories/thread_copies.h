// Copies of a thread in a manual project and the record of where each came from
// (project_thread_sources): the source with its project's origin, the copied sessions and
// messages, the record and its reads.
//
// Every function works on the caller's connection and opens, commits and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::repositories::thread_copies {

using repositories::ThreadSourceInfo;

// A thread about to be copied, with the origin of its project.
struct CopySource {
  int64_t project_id = 0;
  std::string title;
  std::string project_origin;
};

// Fails with the helper's "no rows" text when there is no such thread.
Result<CopySource> get_copy_source(sqlite::Connection& conn, int64_t thread_id);

// Gives the copy a session for each session of the source, oldest first, with its kind, title and
// start, and each its messages in order; returns how many messages were copied.
Result<int64_t> copy_sessions(sqlite::Connection& conn, int64_t source_thread_id, int64_t copy_thread_id);

// Records that the copy, in the project, came from the source thread; the source project's origin
// is its provider.
Status record_copy_source(sqlite::Connection& conn, int64_t project_id, int64_t copy_thread_id,
                          int64_t source_project_id, int64_t source_thread_id, const std::string& source_provider);

// The newest copy record of the thread whose source thread still exists; nothing when it is no copy.
Result<std::optional<ThreadSourceInfo>> get_thread_source(sqlite::Connection& conn, int64_t thread_id);

// The threads of the project that are copies.
Result<int64_t> count_copies_in_project(sqlite::Connection& conn, int64_t project_id);

}  // namespace qm::repositories::thread_copies
