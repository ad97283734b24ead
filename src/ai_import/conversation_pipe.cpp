/*
 * Passes conversations between two threads through a queue bounded by bytes of text and guarded by
 * one mutex. Every change that can end a wait notifies the single condition variable, and each
 * waiter tests its own condition again. Emptied conversations return through a small store of
 * spares, which a push hands back to the reader in exchange for a full one.
 */
#include "ai_import/conversation_pipe.h"

namespace qm::ai_import {
namespace {

// Spare conversations kept to be filled again, and the largest one kept (in bytes of text it can
// hold), so that one huge conversation does not stay in memory to the end.
constexpr size_t kSpares = 32;
constexpr size_t kLargestSpare = size_t{1} << 20;

size_t text_bytes(const ImportedConversation& c) {
  size_t bytes = c.title.size() + c.created_at.size();
  for (const auto& m : c.messages) bytes += m.role.size() + m.content.size() + m.created_at.size();
  return bytes;
}

// Counts what the strings have reserved, since a cleared or shortened string keeps its buffer.
size_t capacity_bytes(const ImportedConversation& c) {
  size_t bytes = c.title.capacity() + c.created_at.capacity();
  for (const auto& m : c.messages) bytes += m.role.capacity() + m.content.capacity() + m.created_at.capacity();
  return bytes;
}

}  // namespace

Status ConversationPipe::push(ImportedConversation& conversation) {
  const size_t bytes = text_bytes(conversation);
  std::unique_lock<std::mutex> lock(mutex_);
  // With a limit of 100 and 80 bytes queued, a push of 30 waits until 70 or fewer remain. One of
  // 500 gets in once the queue is empty; without that case it would wait forever.
  changed_.wait(lock, [&] { return given_up_ || queue_.empty() || bytes_ + bytes <= max_bytes_; });
  if (given_up_) return err("the import stopped writing");
  // The size is stored beside the conversation so that pop subtracts exactly what was added here.
  queue_.emplace_back(std::move(conversation), bytes);
  bytes_ += bytes;
  if (spare_.empty()) {
    conversation = {};
  } else {
    conversation = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
  return {};
}

void ConversationPipe::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<ImportedConversation> ConversationPipe::pop() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  // Reached with an empty queue only after close, so what was queued before closing is still
  // handed out.
  if (queue_.empty()) return std::nullopt;
  auto [conversation, bytes] = std::move(queue_.front());
  queue_.pop_front();
  bytes_ -= bytes;
  changed_.notify_all();
  return std::move(conversation);
}

void ConversationPipe::recycle(ImportedConversation&& conversation) {
  if (capacity_bytes(conversation) > kLargestSpare) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (spare_.size() < kSpares) spare_.push_back(std::move(conversation));
}

void ConversationPipe::give_up() {
  std::lock_guard<std::mutex> lock(mutex_);
  given_up_ = true;
  queue_.clear();
  bytes_ = 0;
  changed_.notify_all();
}

}  // namespace qm::ai_import
