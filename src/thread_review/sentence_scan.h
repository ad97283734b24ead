// The deterministic sentence scan behind thread review: fixed phrase classes and thresholds, no
// model and no randomness, so the same messages always give the same candidates in the same order.
// Also builds the payload document each candidate is filed with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repositories/library_rows.h"

namespace qm::thread_review {

inline constexpr size_t kMinSentenceBytes = 18;
inline constexpr size_t kMaxValueScalars = 360;
inline constexpr size_t kMaxCandidates = 12;
inline constexpr size_t kMaxKeyWords = 8;
inline constexpr size_t kMinKeyWordBytes = 3;

struct ThreadMemoryCandidate {
  std::string type;
  std::string key;
  std::string value;
  std::string role;
  std::string quote;
  double confidence = 0;
  int64_t message_id = 0;
};

// The thread a candidate is filed against.
struct ReviewedThread {
  int64_t thread_id = 0;
  int64_t project_id = 0;
  std::string title;
};

// Candidates of the user messages, in message order, at most kMaxCandidates.
std::vector<ThreadMemoryCandidate> scan_messages(const std::vector<repositories::MessageRow>& messages);

// "<type>:<up to eight words>", or "<type>:thread-note" when no word is long enough.
std::string memory_key(std::string_view type, std::string_view value);

// The candidate's payload as compact JSON text with every object's keys in byte order.
std::string candidate_payload_json(const ThreadMemoryCandidate& candidate, const ReviewedThread& thread);

}  // namespace qm::thread_review
