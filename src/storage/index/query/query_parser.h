// The search query language, read into a tree of boolean groups.
//
//   deploy app             either word (OR between words)
//   "blue green deploy"    a phrase: the words next to each other, in order
//   thread_title:deploy    a term (or a phrase, or a group in parentheses) in one field;
//                          the fields are content, project_name and thread_title
//   a AND b, a OR b        both / either; AND binds tighter than OR and than a plain space
//   +a, -a, NOT a          a must match / must not match
//   (a b) AND c            grouping
//
// Words without a field are searched in content, project_name and thread_title. The operators
// are the upper-case words AND, OR and NOT; a name before a colon that is not a field is part of
// the word ("https://x" is plain text). Errors say what is wrong and the column (1-based, in
// characters) where it is.
//
// Reading is linear in the length of the text, and bounded: a query longer than kMaxQueryBytes or
// nested deeper than kMaxQueryDepth parentheses is refused (a long pasted paragraph fits).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace qm::storage::index {

inline constexpr size_t kMaxQueryBytes = 32 * 1024;
inline constexpr size_t kMaxQueryDepth = 32;

// Searchable text fields, as a bit set.
enum FieldBits : unsigned {
  kProjectNameField = 1,
  kThreadTitleField = 2,
  kContentField = 4,
};
inline constexpr unsigned kDefaultFields = kProjectNameField | kThreadTitleField | kContentField;

enum class Occur { should, must, must_not };

struct QueryClause;

struct QueryNode {
  bool is_group = false;
  // A leaf: the word or the phrase's text as typed (split into tokens later), and its fields.
  std::string text;
  bool quoted = false;
  unsigned fields = kDefaultFields;
  // A group: its clauses in order.
  std::vector<QueryClause> clauses;
};

// An occurrence and its node, as a type of its own: a std::pair of the node would need the node
// complete where the node declares its clauses, which clang's standard library refuses.
struct QueryClause {
  QueryClause(Occur o, QueryNode n) : first(o), second(std::move(n)) {}
  QueryClause(std::pair<Occur, QueryNode>&& clause) : first(clause.first), second(std::move(clause.second)) {}
  Occur first;
  QueryNode second;
};

// The whole query as one group. The error text has no prefix ("missing \")\" ... at column 4").
Result<QueryNode> parse_query(std::string_view text);

}  // namespace qm::storage::index
