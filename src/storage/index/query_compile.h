// A parsed query turned into the engine's MATCH expression, with the list of its phrases in the
// order the engine numbers them (our ranking function reads which of them score).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/index/fts5.h"
#include "storage/index/query_parser.h"

namespace qm::storage::index {

struct CompiledPhrase {
  std::vector<std::string> tokens;
  bool scoring = true;  // false for copies that only keep the match set right, and under NOT
};

struct CompiledQuery {
  std::string expression;  // empty: the query can match nothing
  std::vector<CompiledPhrase> phrases;
  // Set when the query is only words joined by OR in the default fields: one token each, in order.
  std::optional<std::vector<std::string>> or_terms;
  // Tokens of the scope column, in order, when the hits are limited to projects or threads.
  std::vector<std::string> scope_terms;
};

CompiledQuery compile_query(const QueryNode& root, const Tokenizer& tokenizer);

// Requires a hit to hold one of the scope tokens as well; their clauses add to the score.
void restrict_to_scope(CompiledQuery& query, const std::vector<std::string>& scope_tokens);

// The "1"/"0" text that tells the ranking function which phrases score.
std::string scoring_mask(const CompiledQuery& query);

}  // namespace qm::storage::index
