// A parsed query turned into the structure of its match: its phrases, in the order the ranking
// counts them (and which of them score), and the clauses that join them.
//
// What one search costs is bounded here. A term repeated among clauses of one kind counts once,
// so repeating a word raises neither its weight nor the work. Nested groups that match and score
// as their clauses would are read as those clauses. Plain text (words, phrases and parentheses,
// no operators, signs or fields) of single words is searched word by word, up to kMaxQueryTerms
// different ones; plain text of more than kMaxExactPlainPhrases terms that holds phrases (or
// words the index splits, such as "don't") is searched as the bag of its words, the phrases
// losing their word order: a pasted paragraph. Any other query may hold at most
// kMaxExpressionPhrases phrases, since each phrase's messages are read and every match is scored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "storage/index/query/query_parser.h"
#include "storage/index/text/fts5.h"

namespace qm::storage::index {

inline constexpr size_t kMaxQueryTerms = 4096;
inline constexpr size_t kMaxExactPlainPhrases = 16;
inline constexpr size_t kMaxExpressionPhrases = 64;

struct CompiledPhrase {
  std::vector<std::string> tokens;
  bool scoring = true;  // false for copies that only keep the match set right, and under NOT
  unsigned fields = kDefaultFields;
  bool scope = false;  // a token of the scope column; `fields` then does not apply
  std::string text;    // as typed (a NUL read as a blank), or the scope token
};

// The structure of the query: which phrases a message must hold, by their numbers in
// `CompiledQuery::phrases`.
struct MatchNode {
  enum class Kind { phrase, all_of, any_of, but_not };
  Kind kind = Kind::phrase;
  size_t phrase = 0;
  std::vector<MatchNode> operands;  // but_not: the first matches, the second must not
};

struct CompiledQuery {
  bool matches_nothing = true;
  std::vector<CompiledPhrase> phrases;
  MatchNode match;  // unless it matches nothing
  // Set when the query is searched word by word: its words' tokens, each once, in order.
  std::optional<std::vector<std::string>> or_terms;
  // Plain text searched as its phrases: its words the same way, for when matching the phrases
  // would cost too much.
  std::optional<std::vector<std::string>> bag_terms;
  // Tokens of the scope column, in order, when the hits are limited to projects or threads.
  std::vector<std::string> scope_terms;
};

// Error: "the query has more than N different terms" (and, past kMaxExpressionPhrases, " with
// operators, signs, fields or phrases").
Result<CompiledQuery> compile_query(const QueryNode& root, const Tokenizer& tokenizer);

// Requires a hit to hold one of the scope tokens as well; their clauses add to the score.
void restrict_to_scope(CompiledQuery& query, const std::vector<std::string>& scope_tokens);

}  // namespace qm::storage::index
