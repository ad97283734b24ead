// Thread review: turns the user's own statements in one thread into pending memory proposals of
// type "saved_memory", one per candidate of the sentence scan, each filed (and committed) on its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/record.h"
#include "core/result.h"

namespace qm::thread_review {

struct ThreadReviewResult {
  uint64_t created_count = 0;
  uint64_t skipped_count = 0;
  std::vector<int64_t> proposal_ids;
};
QM_RECORD(ThreadReviewResult, created_count, skipped_count, proposal_ids)

// Reading fails before anything is filed ("Query returned no rows" for an unknown thread); a
// filing failure ends the review with its text and keeps the proposals filed before it.
Result<ThreadReviewResult> review_thread_for_memory(const std::filesystem::path& db_path, int64_t thread_id);

}  // namespace qm::thread_review
