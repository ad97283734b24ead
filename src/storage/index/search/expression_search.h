// Search for any query that is not plain words (query_compile.h), without matching and scoring
// the whole query message by message: that costs seconds for a query of many common words.
//
// Each distinct phrase's messages are read once: a single word in the three searchable fields and
// a scope token from our postings, a word in some of the fields from them with the words of titles
// and names (field_words.h), and a phrase of several words from the places of its words. The
// query's structure is then evaluated over sets of messages, and the matches are scored by the
// ranking (ranking.h), phrase by phrase in the query's order, best first (ties by message id).
#pragma once

#include <cstdint>
#include <vector>

#include "core/result.h"
#include "storage/index/file/open_index.h"
#include "storage/index/query/query_compile.h"
#include "storage/index/search/word_search.h"

namespace qm::storage::index {

// Errors: the database's text, or a message that the document table lacks or that places are
// damaged.
Result<std::vector<RankedDoc>> search_expression(LoadedIndex& index, const Tokenizer& tokenizer,
                                                 const CompiledQuery& query, size_t limit);

// What matching the phrases of several words costs: for each, its words times the messages that
// hold its rarest word. Far above the bound for the capsule's size, a search takes seconds.
Result<int64_t> phrase_work(LoadedIndex& index, const CompiledQuery& query);
inline constexpr int64_t kPhraseWorkPerMessage = 8;
inline constexpr int64_t kPhraseWorkFloor = 1000000;
int64_t phrase_work_bound(int64_t messages);

}  // namespace qm::storage::index
