// The search query language: any text is parsed and compiled, or refused with a message. What
// compiles is a structure whose every node names a phrase of the query, each with tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/index/query/query_compile.h"
#include "storage/index/query/query_parser.h"
#include "storage/index/text/fts5.h"

namespace {

using qm::storage::index::CompiledQuery;
using qm::storage::index::MatchNode;

bool well_formed(const MatchNode& n, const CompiledQuery& q) {
  if (n.kind == MatchNode::Kind::phrase) return n.phrase < q.phrases.size() && !q.phrases[n.phrase].tokens.empty();
  const size_t want = n.kind == MatchNode::Kind::but_not ? 2 : 0;
  if (want ? n.operands.size() != want : n.operands.size() < 2) return false;
  for (const auto& o : n.operands) {
    if (!well_formed(o, q)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* tokenizer = [] {
    auto t = qm::storage::index::Tokenizer::create();
    if (!t.ok()) std::abort();
    return new qm::storage::index::Tokenizer(std::move(t).value());
  }();
  auto tree = qm::storage::index::parse_query(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree.ok()) return 0;
  auto compiled = qm::storage::index::compile_query(*tree, *tokenizer);
  if (!compiled.ok() || compiled->matches_nothing) return 0;
  if (!well_formed(compiled->match, *compiled)) std::abort();
  return 0;
}
