// Search for plain words joined by OR, the common case (a question typed in natural language),
// without scoring every message that holds one of them.
//
// Each word's largest possible contribution is known from its document frequency and the best
// length-normalised frequency among its documents. Documents are taken a window of document
// numbers at a time, and in each window words are read rarest first; once no message outside the
// candidates can reach the k-th best score found so far, the remaining words only add to the
// candidates, and candidates that cannot reach it are dropped. The best scores of the windows
// already searched hold for the next ones, and once no message can reach them the search ends. The survivors are scored
// with the ranking's arithmetic (ranking.h), so the hits are the best ones of scoring every match, in the ranking's
// order (ties by message id).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "storage/index/file/open_index.h"

namespace qm::storage::index {

struct RankedDoc {
  int64_t message_id = 0;
  float score = 0;
};

// Documents are searched a window of numbers at a time, so that the per-document arrays of one
// window stay in the processor's cache; a smaller window gives the same hits.
inline constexpr uint32_t kSearchWindow = 1u << 16;
struct WordSearchOptions {
  uint32_t window = kSearchWindow;  // at most kSearchWindow
};

// Every term of the index has postings and a bound on record: a term with a bound and no
// postings tells that the postings are damaged.
inline constexpr const char* kMissingPostings = "the postings of a word of the index are missing";
// For a term whose postings are empty: fails with kMissingPostings when a bound is on record.
Status check_word_has_no_bound(LoadedIndex& index, const std::string& term);

Result<std::vector<RankedDoc>> search_words(OpenIndex& handle, LoadedIndex& index,
                                            const std::vector<std::string>& terms,
                                            const std::vector<std::string>& scope_terms, size_t limit,
                                            const WordSearchOptions& options = {});

}  // namespace qm::storage::index
