// What the index reads of the capsule database's history: the highest message id ever used, the
// change log the triggers write (the schema's fulltext_changes) and the message count. The rows
// that become the documents are read through documents.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.h"
#include "storage/index/file/index_file.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// The state now; `tracked` is false for a database without the change log and its triggers.
Result<SourceState> read_source_state(sqlite::Connection& db);

struct SourceChange {
  int64_t seq = 0;
  char kind = 0;  // 'i', 'u', 'd' (a message), 't' (a thread), 'p' (a project), 's' (a session)
  int64_t item_id = 0;
};

// The log after `after` up to `upto`, or nothing when part of it was already cleared away.
Result<std::optional<std::vector<SourceChange>>> read_changes(sqlite::Connection& db, int64_t after, int64_t upto);

// The first entry the log still holds, or nothing when it is empty.
Result<std::optional<int64_t>> oldest_change(sqlite::Connection& db);

// Clears the log up to `upto` once an index has taken it in.
Status clear_changes(sqlite::Connection& db, int64_t upto);

// How the message count moved from an index's state to `now`, given the log in between: messages
// above the old highest id are counted where they are, the others by their inserts and deletes.
Result<int64_t> message_count_change(sqlite::Connection& db, const SourceState& then,
                                     const std::vector<SourceChange>& changes);

// The rows of `messages`, and whether there is any.
Result<int64_t> count_messages(sqlite::Connection& db);
Result<bool> holds_messages(sqlite::Connection& db);

inline bool touches_messages(const SourceState& then, const SourceState& now,
                             const std::vector<SourceChange>& changes) {
  if (now.messages_seq != then.messages_seq) return true;
  for (const auto& c : changes) {
    if (c.kind == 'i' || c.kind == 'u' || c.kind == 'd') return true;
  }
  return false;
}

}  // namespace qm::storage::index
