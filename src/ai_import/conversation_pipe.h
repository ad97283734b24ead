// Hands conversations from the thread that reads an export to the thread that writes them, so
// that parsing and writing overlap. It holds at most about `max_bytes` of text (one conversation
// more when a single one is larger), so memory stays small however large the export. Written
// conversations come back to be filled again, so neither thread allocates and frees the other's
// memory for every message.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "ai_import/types.h"
#include "core/result.h"

namespace qm::ai_import {

class ConversationPipe {
 public:
  explicit ConversationPipe(size_t max_bytes) : max_bytes_(max_bytes) {}

  // Reading side: takes the conversation and leaves one to fill again in its place; waits while
  // the pipe is full; fails once the writing side has given up.
  Status push(ImportedConversation& conversation);
  // Reading side: nothing more will come.
  void close();

  // Writing side: the next conversation, or nothing once the pipe is closed and empty.
  std::optional<ImportedConversation> pop();
  // Writing side: a conversation it is done with, to be filled again.
  void recycle(ImportedConversation&& conversation);
  // Writing side: no more are wanted; the reading side's next push fails.
  void give_up();

 private:
  const size_t max_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<ImportedConversation, size_t>> queue_;
  std::vector<ImportedConversation> spare_;
  size_t bytes_ = 0;
  bool closed_ = false;
  bool given_up_ = false;
};

}  // namespace qm::ai_import
