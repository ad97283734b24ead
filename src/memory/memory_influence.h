// How saved memory was used: counts from the activation traces stored with runs, and the user's
// judgments of whether removing a memory changed an answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/result.h"

namespace qm::memory {

// One row per saved memory, with zeros if no run considered it. considered_count equals selected,
// excluded and suppressed together, since each trace entry lands in exactly one of them.
struct MemoryExplainabilityStatsRow {
  int64_t memory_id = 0;
  int64_t considered_count = 0;
  int64_t selected_count = 0;
  int64_t excluded_count = 0;
  int64_t suppressed_count = 0;
  // Sum of estimated_chars over the selected entries; an entry without a usable number adds zero.
  int64_t selected_chars = 0;
  // Creation time of the highest-id run whose trace lists the memory, or empty if there is none.
  std::optional<std::string> last_considered_at;
  int64_t helpful_count = 0;
  int64_t harmful_count = 0;
  int64_t irrelevant_count = 0;
  int64_t unclear_count = 0;
};
QM_RECORD(MemoryExplainabilityStatsRow, memory_id, considered_count, selected_count, excluded_count, suppressed_count,
          selected_chars, last_considered_at, helpful_count, harmful_count, irrelevant_count, unclear_count)

struct CreateMemoryInfluenceAssessmentRequest {
  // When set, it must equal the removed memory's id in the ablation run's provenance. When absent
  // that check is skipped, and the stored assessment counts towards no memory's statistics.
  std::optional<int64_t> memory_id;
  int64_t original_run_id = 0;
  int64_t ablation_run_id = 0;
  // Must be helpful, harmful, irrelevant or unclear, in lower case.
  std::string judgment;
  std::optional<std::string> notes;
};
QM_RECORD(CreateMemoryInfluenceAssessmentRequest, memory_id, original_run_id, ablation_run_id, judgment, notes)

struct MemoryInfluenceAssessmentRow {
  int64_t id = 0;
  std::optional<int64_t> memory_id;
  int64_t original_run_id = 0;
  int64_t ablation_run_id = 0;
  std::string judgment;
  std::optional<std::string> notes;
  std::string created_at;
};
QM_RECORD(MemoryInfluenceAssessmentRow, id, memory_id, original_run_id, ablation_run_id, judgment, notes, created_at)

Result<std::vector<MemoryExplainabilityStatsRow>> get_memory_explainability_stats(const std::filesystem::path& db_path);

Result<MemoryInfluenceAssessmentRow> create_memory_influence_assessment(const std::filesystem::path& db_path,
                                                                        CreateMemoryInfluenceAssessmentRequest req);

}  // namespace qm::memory
