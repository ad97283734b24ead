#include "storage/index/query_compile.h"

namespace qm::storage::index {
namespace {

std::string column_filter(unsigned fields) {
  std::vector<const char*> names;
  if (fields & kProjectNameField) names.push_back("project_name");
  if (fields & kThreadTitleField) names.push_back("thread_title");
  if (fields & kContentField) names.push_back("content");
  if (names.size() == 1) return names[0];
  std::string out = "{";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? " " : "") + std::string(names[i]);
  return out + "}";
}

// The engine reads a quoted string with its own tokenizer, so the text goes in as typed; it
// cannot hold a quote (the query language ends words and phrases there).
std::string quoted_string(const std::string& text) { return "\"" + text + "\""; }

std::string join(const std::vector<std::string>& parts, const char* op) {
  if (parts.size() == 1) return parts[0];
  std::string out = "(";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(" ") + op + " " : "") + parts[i];
  return out + ")";
}

class Compiler {
 public:
  Compiler(const Tokenizer& tokenizer, std::vector<CompiledPhrase>& phrases)
      : tokenizer_(tokenizer), phrases_(phrases) {}

  // The expression of a node, or nothing when it can match no message. Phrases are appended in
  // the order they appear in the text; a node that matches nothing appends none.
  std::optional<std::string> node(const QueryNode& n, bool scoring) {
    const size_t mark = phrases_.size();
    auto out = n.is_group ? group(n, scoring) : leaf(n, scoring);
    if (!out) phrases_.resize(mark);
    return out;
  }

 private:
  std::optional<std::string> leaf(const QueryNode& n, bool scoring) {
    auto tokens = tokenizer_.tokens(n.text);
    if (tokens.empty()) return std::nullopt;
    phrases_.push_back({std::move(tokens), scoring});
    return column_filter(n.fields) + " : " + quoted_string(n.text);
  }

  std::optional<std::string> group(const QueryNode& g, bool scoring) {
    std::vector<const QueryNode*> must, should, must_not;
    for (const auto& [occur, child] : g.clauses) {
      (occur == Occur::must ? must : occur == Occur::should ? should : must_not).push_back(&child);
    }
    std::vector<std::string> required, optional, excluded;
    for (const auto* child : must) {
      auto e = node(*child, scoring);
      if (!e) return std::nullopt;
      required.push_back(*e);
    }
    for (const auto* child : should) {
      if (auto e = node(*child, scoring)) optional.push_back(*e);
    }
    std::string core;
    if (required.empty()) {
      if (optional.empty()) return std::nullopt;
      core = join(optional, "OR");
    } else {
      // Optional clauses beside required ones only add to the score: OR-ing them with a copy of
      // a required clause keeps the match set that of the required clauses.
      if (!optional.empty()) {
        optional.push_back(*node(*must.front(), false));
        required.push_back(join(optional, "OR"));
      }
      core = join(required, "AND");
    }
    for (const auto* child : must_not) {
      if (auto e = node(*child, false)) excluded.push_back(*e);
    }
    if (excluded.empty()) return core;
    return "(" + core + " NOT " + join(excluded, "OR") + ")";
  }

  const Tokenizer& tokenizer_;
  std::vector<CompiledPhrase>& phrases_;
};

// Collects the tokens of a query made only of words joined by OR in the default fields.
bool collect_or_terms(const QueryNode& n, const Tokenizer& tokenizer, std::vector<std::string>& out) {
  if (!n.is_group) {
    if (n.fields != kDefaultFields) return false;
    auto tokens = tokenizer.tokens(n.text);
    if (tokens.size() > 1) return false;
    if (tokens.size() == 1) out.push_back(std::move(tokens[0]));
    return true;
  }
  for (const auto& [occur, child] : n.clauses) {
    if (occur != Occur::should || !collect_or_terms(child, tokenizer, out)) return false;
  }
  return true;
}

}  // namespace

CompiledQuery compile_query(const QueryNode& root, const Tokenizer& tokenizer) {
  CompiledQuery out;
  Compiler compiler(tokenizer, out.phrases);
  if (auto e = compiler.node(root, true)) out.expression = *e;
  std::vector<std::string> terms;
  if (collect_or_terms(root, tokenizer, terms)) out.or_terms = std::move(terms);
  return out;
}

void restrict_to_scope(CompiledQuery& query, const std::vector<std::string>& scope_tokens) {
  if (scope_tokens.empty() || query.expression.empty()) return;
  std::vector<std::string> clauses;
  for (const auto& token : scope_tokens) {
    clauses.push_back("scope : " + quoted_string(token));
    query.phrases.push_back({{token}, true});
    query.scope_terms.push_back(token);
  }
  query.expression = "(" + query.expression + ") AND " + join(clauses, "OR");
}

std::string scoring_mask(const CompiledQuery& query) {
  std::string mask;
  for (const auto& p : query.phrases) mask.push_back(p.scoring ? '1' : '0');
  return mask;
}

}  // namespace qm::storage::index
