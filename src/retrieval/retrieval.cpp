/*
 * Ranks messages for a query by taking hits from the full-text index and, in hybrid mode,
 * rescoring a wider pool of them before cutting to the requested size. retrieve_from_capsule picks
 * the path by mode; both paths go through search, which applies the project and thread scope and
 * passes index errors straight up. The hybrid path then hands the query's terms and a single clock
 * reading to rerank_hybrid, which works on the hits in place. Nothing is kept between calls.
 */
#include "retrieval/retrieval.h"

#include <algorithm>

#include "core/unicode.h"
#include "storage/index/index.h"

namespace qm::retrieval {
namespace {

namespace index = storage::index;

constexpr const char* kSemanticFallbackReason = "semantic_only not implemented; lexical fallback used";
// Bounds how many contents one hybrid query lower-cases and scans, and so also the number of hits
// it can return, however large top_k is.
constexpr uint64_t kHybridPoolCap = 400;

struct ModeName {
  RetrievalMode mode;
  const char* name;
};
// Read in both directions: a mode without a row here would encode as null and be refused on
// decoding.
constexpr ModeName kModeNames[] = {
    {RetrievalMode::lexical, "lexical"},
    {RetrievalMode::hybrid, "hybrid"},
    {RetrievalMode::semantic_only, "semantic_only"},
};

// The match is exact, so "Hybrid" is refused. The error text spells the names out by hand and has
// to follow kModeNames.
Result<RetrievalMode> mode_named(const std::string& name) {
  for (const auto& m : kModeNames) {
    if (name == m.name) return m.mode;
  }
  return err("unknown variant `" + name + "`, expected one of `lexical`, `hybrid`, `semantic_only`");
}

// Leaves score_components empty; rerank_hybrid fills them, so lexical hits carry none.
RetrievalHit hit_from(const index::FullTextHit& h) {
  RetrievalHit hit;
  hit.message_id = h.message_id;
  hit.thread_id = h.thread_id;
  hit.project_id = h.project_id;
  hit.project_name = h.project_name;
  hit.thread_title = h.thread_title;
  hit.content = h.content;
  hit.created_at = h.created_at;
  hit.score = h.score;
  return hit;
}

// An empty list counts as an absent one: "project_ids": [] asks for the same search as leaving the
// field out.
std::optional<std::vector<int64_t>> restriction(const std::optional<std::vector<int64_t>>& ids) {
  if (ids && ids->empty()) return std::nullopt;
  return ids;
}

Result<std::vector<RetrievalHit>> search(const std::filesystem::path& db_path, const RetrievalRequest& request,
                                         uint64_t limit) {
  QM_TRY(auto found,
         index::search_index_for_capsule_scoped(db_path, request.query, limit, restriction(request.scope.project_ids),
                                                restriction(request.scope.thread_ids)));
  std::vector<RetrievalHit> hits;
  hits.reserve(found.size());
  for (const auto& h : found) hits.push_back(hit_from(h));
  return hits;
}

Result<RetrievalResult> hybrid_retrieve(const std::filesystem::path& db_path, const RetrievalRequest& request) {
  const uint64_t pool = hybrid_pool_size(request.top_k);
  QM_TRY(auto candidates, search(db_path, request, pool));
  RetrievalResult result;
  result.used_mode = RetrievalMode::hybrid;
  // Set before the early return, so a search without hits still reports its pool and weights. The
  // pool is the size asked for, not the number found.
  result.debug = RetrievalDebug{RetrievalMode::hybrid, false, std::nullopt, pool, RetrievalBlendWeights{}};
  if (candidates.empty()) return result;
  rerank_hybrid(candidates, query_terms(request.query), now_utc(), request.top_k);
  result.hits = std::move(candidates);
  return result;
}

}  // namespace

json::Json qm_to_json(const RetrievalMode& mode) {
  for (const auto& m : kModeNames) {
    if (m.mode == mode) return m.name;
  }
  return nullptr;
}

Result<RetrievalMode> qm_from_json(const json::Json& value, const RetrievalMode*) {
  if (value.is_string()) return mode_named(value.get<std::string>());
  if (value.is_object()) {
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The marker is not counted as a name, so an object with it and one real key still passes
      // the single-key check.
      if (it.key() != json::kDuplicateMarker) keys.push_back(it.key());
    }
    if (keys.size() != 1) return err("invalid value: a map, expected map with a single key");
    QM_TRY(RetrievalMode mode, mode_named(keys[0]));
    const json::Json& unit = value.at(keys[0]);
    if (!unit.is_null()) return decode_detail::invalid_type(unit, "unit variant");
    return mode;
  }
  return decode_detail::invalid_type(value, "enum RetrievalMode");
}

// White space alone separates terms; other characters are dropped inside a piece, joining what
// surrounds them: "C++ don't" gives "dont", since "c" is a single byte.
std::vector<std::string> query_terms(std::string_view query) {
  std::vector<std::string> terms;
  std::u32string piece;
  auto finish = [&] {
    std::string term = unicode::to_lower(unicode::encode(piece));
    if (term.size() > 1) terms.push_back(std::move(term));
    piece.clear();
  };
  bool in_piece = false;
  for (char32_t c : unicode::decode(query)) {
    if (unicode::is_whitespace(c)) {
      if (in_piece) finish();
      in_piece = false;
      continue;
    }
    in_piece = true;
    if (unicode::is_alphanumeric(c)) piece.push_back(c);
  }
  // The last piece has no white space after it to close it.
  if (in_piece) finish();
  return terms;
}

// Comparing with 400 / 4 first keeps top_k * 4 from overflowing: 50 gives 200, 100 and above give
// 400.
uint64_t hybrid_pool_size(uint64_t top_k) { return top_k >= kHybridPoolCap / 4 ? kHybridPoolCap : top_k * 4; }

float recency_weight(std::string_view created_at, Timestamp now) {
  auto created = parse_rfc3339(created_at);
  if (!created.ok()) return 0.0f;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *created).count();
  // Whole days only: 23 hours count as 0 and weigh 1, 7 days weigh 0.5.
  const int64_t days = elapsed > 0 ? elapsed / 86400 : 0;
  return 1.0f / (static_cast<float>(days) / 7.0f + 1.0f);
}

// With a best score of 8, a hit scoring 4 that contains all terms and is 7 days old gets 0.65 x
// 0.5 + 0.25 x 1 + 0.1 x 0.5 = 0.625.
void rerank_hybrid(std::vector<RetrievalHit>& candidates, const std::vector<std::string>& terms, Timestamp now,
                   uint64_t top_k) {
  const RetrievalBlendWeights weights;
  float top = 0.0f;
  // Needs its own pass, because the next loop overwrites the scores. Without a positive score, top
  // stays 0 and lexical_norm is 0 instead of a division by zero.
  for (const auto& c : candidates) top = std::max(top, c.score);
  for (auto& c : candidates) {
    const float lexical_norm = top > 0.0f ? c.score / top : 0.0f;
    float coverage = 0.0f;
    if (!terms.empty()) {
      const std::string content = unicode::to_lower(c.content);
      size_t found = 0;
      // A substring is enough: "art" is found in "start". A repeated term weighs once per repeat,
      // in both the count and the divisor.
      for (const auto& term : terms) found += content.find(term) != std::string::npos ? 1 : 0;
      coverage = static_cast<float>(found) / static_cast<float>(terms.size());
    }
    const float recency = recency_weight(c.created_at, now);
    // The grouping fixes the order of the float additions; another order may round differently and
    // change which hits tie.
    c.score = (lexical_norm * weights.lexical + coverage * weights.coverage) + recency * weights.recency;
    c.score_components = RetrievalScoreComponents{lexical_norm, coverage, recency, kBlendVersion};
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const RetrievalHit& a, const RetrievalHit& b) {
    if (a.score > b.score) return true;
    if (b.score > a.score) return false;
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.message_id < b.message_id;
  });
  // Cutting after the sort lets a hit from deep in the lexical order reach the result. The size
  // test matters, since resize would otherwise append blank hits.
  if (candidates.size() > top_k) candidates.resize(static_cast<size_t>(top_k));
}

Result<RetrievalResult> lexical_retrieve(const std::filesystem::path& db_path, const RetrievalRequest& request) {
  QM_TRY(auto hits, search(db_path, request, request.top_k));
  RetrievalResult result;
  result.hits = std::move(hits);
  result.used_mode = RetrievalMode::lexical;
  return result;
}

Result<RetrievalResult> retrieve_from_capsule(const std::filesystem::path& db_path, const RetrievalRequest& request) {
  switch (request.mode) {
    case RetrievalMode::hybrid: return hybrid_retrieve(db_path, request);
    case RetrievalMode::semantic_only: {
      QM_TRY(RetrievalResult result, lexical_retrieve(db_path, request));
      // used_mode stays lexical from the call above; the mode asked for is recorded only here.
      result.debug =
          RetrievalDebug{RetrievalMode::semantic_only, true, kSemanticFallbackReason, std::nullopt, std::nullopt};
      return result;
    }
    case RetrievalMode::lexical: break;
  }
  return lexical_retrieve(db_path, request);
}

}  // namespace qm::retrieval
