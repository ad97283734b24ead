#include "storage/index/query/query_compile.h"

#include <algorithm>
#include <unordered_set>

namespace qm::storage::index {
namespace {

// A NUL goes in as a blank: the tokenizer reads it as a separator like any control character.
std::string typed(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

void append(std::vector<CompiledPhrase>& to, const std::vector<CompiledPhrase>& from, bool scoring) {
  for (const auto& p : from) {
    to.push_back(p);
    to.back().scoring = scoring && p.scoring;
  }
}

// A node whose phrases now stand `by` places further on in the list.
MatchNode shifted(MatchNode n, size_t by) {
  if (n.kind == MatchNode::Kind::phrase) n.phrase += by;
  for (auto& o : n.operands) o = shifted(std::move(o), by);
  return n;
}

// A single operand stands alone.
MatchNode joined(std::vector<MatchNode> nodes, MatchNode::Kind kind) {
  if (nodes.size() == 1) return std::move(nodes[0]);
  return MatchNode{kind, 0, std::move(nodes)};
}

// Equal for structures of the same phrases, as typed, joined alike. A phrase holds no quote (the
// query language ends words and phrases there), so quotes delimit it.
std::string structure_key(const MatchNode& n, const std::vector<CompiledPhrase>& phrases) {
  using Kind = MatchNode::Kind;
  if (n.kind == Kind::phrase) {
    const auto& p = phrases[n.phrase];
    return std::to_string(p.fields) + "\"" + p.text + "\"";
  }
  std::string out = n.kind == Kind::all_of ? "&(" : n.kind == Kind::any_of ? "|(" : "-(";
  for (size_t i = 0; i < n.operands.size(); ++i) out += (i ? " " : "") + structure_key(n.operands[i], phrases);
  return out + ")";
}

Error too_many(size_t bound, const char* what) {
  return err("the query has more than " + std::to_string(bound) + " different terms" + what);
}
constexpr const char* kWithOperators = " with operators, signs, fields or phrases";

// A group's only clause when it has one that is not excluded: it matches and scores as the group.
const QueryNode& unwrap(const QueryNode& n) {
  const QueryNode* p = &n;
  while (p->is_group && p->clauses.size() == 1 && p->clauses[0].first != Occur::must_not) p = &p->clauses[0].second;
  return *p;
}

bool has(const QueryNode& g, Occur occur) {
  return std::any_of(g.clauses.begin(), g.clauses.end(), [&](const auto& c) { return c.first == occur; });
}

// One node's structure with its phrases in the order the ranking counts them, and an anchor: a
// small structure that matches every message the node matches (and maybe more). Each is
// numbered within its own phrases.
struct Part {
  std::vector<CompiledPhrase> phrases;
  MatchNode match;
  std::vector<CompiledPhrase> anchor_phrases;
  MatchNode anchor_match;
  std::string key;  // equal for nodes that match and score alike
};

// The clauses of a group by kind, each once.
struct Clauses {
  std::vector<Part> required, optional, excluded;
  std::unordered_set<std::string> seen_required, seen_optional, seen_excluded;
  size_t phrases = 0;
  bool required_unmatched = false;
};

class Compiler {
 public:
  // At most `bound` phrases; beyond, the error names the bound and `what`.
  Compiler(const Tokenizer& tokenizer, size_t bound, const char* what)
      : tokenizer_(tokenizer), bound_(bound), what_(what) {}

  // Nothing when the node can match no message.
  Result<std::optional<Part>> node(const QueryNode& n) {
    const QueryNode& u = unwrap(n);
    return u.is_group ? group(u) : leaf(u);
  }

 private:
  Result<std::optional<Part>> leaf(const QueryNode& n) {
    auto tokens = tokenizer_.tokens(n.text);
    if (tokens.empty()) return std::optional<Part>();
    Part p;
    p.key = std::to_string(n.fields) + ":";
    for (const auto& t : tokens) p.key += " " + t;
    p.phrases.push_back({std::move(tokens), true, n.fields, false, typed(n.text)});
    p.anchor_phrases = p.phrases;
    return std::optional<Part>(std::move(p));
  }

  // Sorts a group's clauses by kind, reading nested groups that match and score alike as their
  // clauses: optional groups of optional clauses among the optional ones, and required groups
  // with required clauses of their own among the required ones (their optional clauses still
  // only score, their excluded ones still exclude). So typical nesting leaves one flat group.
  Status collect(const QueryNode& g, Clauses& out) {
    for (const auto& [occur, clause] : g.clauses) {
      const QueryNode& child = unwrap(clause);
      const bool flat =
          child.is_group && ((occur == Occur::should && !has(child, Occur::must) && !has(child, Occur::must_not)) ||
                             (occur == Occur::must && has(child, Occur::must)));
      if (flat) {
        QM_CHECK(collect(child, out));
        continue;
      }
      QM_TRY(auto part, node(child));
      if (!part) {
        if (occur == Occur::must) out.required_unmatched = true;
        continue;
      }
      auto [list, seen] = occur == Occur::must     ? std::pair(&out.required, &out.seen_required)
                          : occur == Occur::should ? std::pair(&out.optional, &out.seen_optional)
                                                   : std::pair(&out.excluded, &out.seen_excluded);
      if (!seen->insert(part->key).second) continue;  // a term typed twice counts once
      out.phrases += part->phrases.size();
      QM_CHECK(within_bound(out.phrases));
      list->push_back(std::move(*part));
    }
    return {};
  }

  Result<std::optional<Part>> group(const QueryNode& g) {
    Clauses c;
    QM_CHECK(collect(g, c));
    if (c.required_unmatched) return std::optional<Part>();
    // An optional clause that is also required adds nothing.
    std::erase_if(c.optional, [&](const Part& p) { return c.seen_required.count(p.key) > 0; });
    if (c.required.empty() && c.optional.empty()) return std::optional<Part>();

    Part out;
    // The parts' structures, their phrases appended to the group's in the same order.
    auto structures = [&](const std::vector<Part>& parts, bool scoring) {
      std::vector<MatchNode> nodes;
      for (const auto& p : parts) {
        nodes.push_back(shifted(p.match, out.phrases.size()));
        append(out.phrases, p.phrases, scoring);
      }
      return nodes;
    };
    using Kind = MatchNode::Kind;
    if (c.required.empty()) {
      out.match = joined(structures(c.optional, true), Kind::any_of);
      std::vector<MatchNode> anchor_nodes;
      for (const auto& p : c.optional) {
        anchor_nodes.push_back(shifted(p.anchor_match, out.anchor_phrases.size()));
        append(out.anchor_phrases, p.anchor_phrases, false);
      }
      out.anchor_match = joined(std::move(anchor_nodes), Kind::any_of);
    } else {
      std::vector<MatchNode> core_nodes = structures(c.required, true);
      // The smallest anchor of a required clause stands for the whole group.
      const Part& smallest = *std::min_element(c.required.begin(), c.required.end(), [](const Part& a, const Part& b) {
        return a.anchor_phrases.size() < b.anchor_phrases.size();
      });
      out.anchor_phrases = smallest.anchor_phrases;
      out.anchor_match = smallest.anchor_match;
      if (!c.optional.empty()) {
        // Optional clauses beside required ones only add to the score: OR-ing them with the
        // anchor of a required clause keeps the match set that of the required clauses.
        std::vector<MatchNode> scored_nodes = structures(c.optional, true);
        scored_nodes.push_back(shifted(smallest.anchor_match, out.phrases.size()));
        append(out.phrases, smallest.anchor_phrases, false);
        QM_CHECK(within_bound(out.phrases.size()));
        core_nodes.push_back(joined(std::move(scored_nodes), Kind::any_of));
      }
      out.match = joined(std::move(core_nodes), Kind::all_of);
    }
    if (!c.excluded.empty()) {
      out.match =
          MatchNode{Kind::but_not, 0, {std::move(out.match), joined(structures(c.excluded, false), Kind::any_of)}};
    }
    out.key = structure_key(out.match, out.phrases);
    return std::optional<Part>(std::move(out));
  }

  // Every phrase of a group counts, copies included, so the work of compiling and the size of
  // the structure stay bounded whatever the nesting.
  Status within_bound(size_t phrases) const {
    if (phrases > bound_) return too_many(bound_, what_);
    return {};
  }

  const Tokenizer& tokenizer_;
  const size_t bound_;
  const char* what_;
};

// A query of optional clauses only, at every level, in the default fields: plain text.
bool is_plain(const QueryNode& n) {
  if (!n.is_group) return n.fields == kDefaultFields;
  return std::all_of(n.clauses.begin(), n.clauses.end(),
                     [](const auto& c) { return c.first == Occur::should && is_plain(c.second); });
}

// The tokens of plain text, each once, in the order they first appear; nothing when a word or
// phrase has several tokens unless `split` is set.
std::optional<std::vector<std::string>> plain_words(const QueryNode& root, const Tokenizer& tokenizer, bool split) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  bool single = true;
  auto visit = [&](const QueryNode& n, auto& self) -> void {
    if (n.is_group) {
      for (const auto& c : n.clauses) self(c.second, self);
      return;
    }
    auto tokens = tokenizer.tokens(n.text);
    if (tokens.size() > 1) single = false;
    for (auto& t : tokens) {
      if (seen.insert(t).second) out.push_back(std::move(t));
    }
  };
  visit(root, visit);
  if (!single && !split) return std::nullopt;
  return out;
}

}  // namespace

Result<CompiledQuery> compile_query(const QueryNode& root, const Tokenizer& tokenizer) {
  CompiledQuery out;
  const bool plain = is_plain(root);
  Compiler compiler(tokenizer, plain ? kMaxQueryTerms : kMaxExpressionPhrases, plain ? "" : kWithOperators);
  QM_TRY(auto compiled, compiler.node(root));
  if (compiled) {
    out.matches_nothing = false;
    out.phrases = std::move(compiled->phrases);
    out.match = std::move(compiled->match);
  }
  if (!plain) return out;
  // Plain text of too many phrases is searched as its words.
  out.or_terms = plain_words(root, tokenizer, out.phrases.size() > kMaxExactPlainPhrases);
  if (out.or_terms && out.or_terms->size() > kMaxQueryTerms) return too_many(kMaxQueryTerms, "");
  if (!out.or_terms) {
    auto bag = plain_words(root, tokenizer, true);
    if (bag->size() <= kMaxQueryTerms) out.bag_terms = std::move(bag);
  }
  return out;
}

void restrict_to_scope(CompiledQuery& query, const std::vector<std::string>& scope_tokens) {
  if (scope_tokens.empty() || query.matches_nothing) return;
  std::vector<MatchNode> nodes;
  for (const auto& token : scope_tokens) {
    nodes.push_back(MatchNode{MatchNode::Kind::phrase, query.phrases.size(), {}});
    query.phrases.push_back({{token}, true, 0, true, token});
    query.scope_terms.push_back(token);
  }
  query.match = MatchNode{MatchNode::Kind::all_of,
                          0,
                          {std::move(query.match), joined(std::move(nodes), MatchNode::Kind::any_of)}};
}

}  // namespace qm::storage::index
