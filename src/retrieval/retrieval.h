// Retrieval over the open capsule's messages: ranked hits for a query, a scope of projects and
// threads, a mode and a size, with a record of how they were ranked.
//
// "lexical" returns the full-text search's hits unchanged. "hybrid" (blend "hybrid_v1") takes a
// pool of min(4 x top_k, 400) lexical candidates and re-ranks them by 0.65 x the score relative to
// the best + 0.25 x the share of query terms found in the content + 0.1 x recency, in 32-bit
// float arithmetic. "semantic_only" is answered by lexical retrieval and says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "core/result.h"
#include "core/time.h"

namespace qm::retrieval {

enum class RetrievalMode { lexical, hybrid, semantic_only };
json::Json qm_to_json(const RetrievalMode& mode);
// A mode name, or the one-key object {"hybrid": null}.
Result<RetrievalMode> qm_from_json(const json::Json& value, const RetrievalMode*);
constexpr std::string_view qm_type_text(const RetrievalMode*) { return "'lexical' | 'hybrid' | 'semantic_only'"; }

struct RetrievalScope {
  std::optional<std::vector<int64_t>> project_ids;
  std::optional<std::vector<int64_t>> thread_ids;
  // Accepted and not read.
  std::optional<std::vector<int64_t>> session_ids;
  std::optional<std::vector<int64_t>> tag_ids;
  std::optional<std::vector<int64_t>> curation_ids;
  std::optional<std::string> time_start_iso;
  std::optional<std::string> time_end_iso;
};
QM_RECORD(RetrievalScope, project_ids, thread_ids, session_ids, tag_ids, curation_ids, time_start_iso, time_end_iso)

struct RetrievalRequest {
  std::string query;
  RetrievalScope scope;
  RetrievalMode mode = RetrievalMode::lexical;
  uint64_t top_k = 50;
};
QM_RECORD(RetrievalRequest, query, scope, mode, top_k)
// Only the query is required (an array may stop after any field); null is refused for scope, mode
// and top_k like any other wrong type.
QM_RECORD_DEFAULTS(RetrievalRequest, scope, mode, top_k)

inline constexpr const char* kBlendVersion = "hybrid_v1";

struct RetrievalScoreComponents {
  float lexical_norm = 0;
  float coverage = 0;
  float recency = 0;
  std::string blend_version = kBlendVersion;
};
QM_RECORD(RetrievalScoreComponents, lexical_norm, coverage, recency, blend_version)

struct RetrievalHit {
  int64_t message_id = 0;
  int64_t thread_id = 0;
  int64_t project_id = 0;
  std::string project_name;
  std::string thread_title;
  std::string content;
  std::string created_at;
  float score = 0;
  std::string source = "message";
  std::optional<RetrievalScoreComponents> score_components;
};
QM_RECORD(RetrievalHit, message_id, thread_id, project_id, project_name, thread_title, content, created_at, score,
          source, score_components)

struct RetrievalBlendWeights {
  float lexical = 0.65f;
  float coverage = 0.25f;
  float recency = 0.1f;
  std::string blend_version = kBlendVersion;
};
QM_RECORD(RetrievalBlendWeights, lexical, coverage, recency, blend_version)

struct RetrievalDebug {
  RetrievalMode requested_mode = RetrievalMode::lexical;
  bool fallback_applied = false;
  std::optional<std::string> fallback_reason;
  std::optional<uint64_t> candidate_pool_size;
  std::optional<RetrievalBlendWeights> blend_weights;
};
QM_RECORD(RetrievalDebug, requested_mode, fallback_applied, fallback_reason, candidate_pool_size, blend_weights)

struct RetrievalResult {
  std::vector<RetrievalHit> hits;
  RetrievalMode used_mode = RetrievalMode::lexical;
  std::optional<RetrievalDebug> debug;
};
QM_RECORD(RetrievalResult, hits, used_mode, debug)

Result<RetrievalResult> retrieve_from_capsule(const std::filesystem::path& db_path, const RetrievalRequest& request);
Result<RetrievalResult> lexical_retrieve(const std::filesystem::path& db_path, const RetrievalRequest& request);

// The pieces of the hybrid blend.

// Pieces of the query between Unicode white space, each kept to its letters and digits and
// lower-cased; pieces of one byte or none are dropped, repeats are kept.
std::vector<std::string> query_terms(std::string_view query);
uint64_t hybrid_pool_size(uint64_t top_k);
// 1 / (whole days since created_at / 7 + 1); 1 for a time in the future, 0 when it does not parse.
float recency_weight(std::string_view created_at, Timestamp now);
// Blends, sorts (score, then created_at text descending, then message id) and keeps top_k.
void rerank_hybrid(std::vector<RetrievalHit>& candidates, const std::vector<std::string>& terms, Timestamp now,
                   uint64_t top_k);

}  // namespace qm::retrieval
