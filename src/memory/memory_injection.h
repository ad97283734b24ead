// The block of saved memory put into a prompt, with an activation trace that says for every item
// whether it was chosen and why. Reads only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/result.h"

namespace qm::memory {

// Each field is optional, so a caller can leave a setting open, and an absent value stays distinct
// from zero, false or an empty string.
struct BuildSavedMemoryInjectionRequest {
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
  std::optional<std::string> query;
  std::optional<int64_t> max_items;
  std::optional<int64_t> max_chars;
  std::optional<bool> include_cross_thread_memories;
};
// The list repeats the struct's fields in declaration order, so a field added to the struct has to
// be added here too.
QM_RECORD(BuildSavedMemoryInjectionRequest, project_id, thread_id, query, max_items, max_chars,
          include_cross_thread_memories)

struct SavedMemoryInjectionItem {
  int64_t id = 0;
  std::string type;
  std::string scope;
  std::optional<int64_t> scope_id;
  std::string key;
  std::string value_preview;
  std::optional<double> confidence;
  bool pinned = false;
};
QM_RECORD(SavedMemoryInjectionItem, id, type, scope, scope_id, key, value_preview, confidence, pinned)

struct SavedMemoryActivationTraceItem {
  int64_t id = 0;
  std::string type;
  std::string scope;
  std::optional<int64_t> scope_id;
  std::string key;
  std::string value_preview;
  std::optional<double> confidence;
  bool pinned = false;
  // From here on come the fields the trace adds. The ones above repeat SavedMemoryInjectionItem
  // with the same names, types and order, so a change to that struct has to be weighed here as
  // well.
  std::string decision;
  std::string reason;
  // Optional, so that an item without a rank needs no reserved number.
  std::optional<int64_t> selection_rank;
  int64_t estimated_chars = 0;
};
QM_RECORD(SavedMemoryActivationTraceItem, id, type, scope, scope_id, key, value_preview, confidence, pinned, decision,
          reason, selection_rank, estimated_chars)

struct BuildSavedMemoryInjectionResult {
  std::string payload;
  std::vector<int64_t> item_ids;
  int64_t selected_count = 0;
  int64_t token_estimate = 0;
  int64_t total_chars = 0;
  bool truncated = false;
  // The two limits are plain numbers here although the request may leave them out, so a reader of
  // the result gets definite values without knowing the request.
  int64_t max_items = 0;
  int64_t max_chars = 0;
  std::vector<SavedMemoryInjectionItem> items;
  int64_t considered_count = 0;
  int64_t excluded_count = 0;
  std::vector<SavedMemoryActivationTraceItem> activation_trace;
};
QM_RECORD(BuildSavedMemoryInjectionResult, payload, item_ids, selected_count, token_estimate, total_chars, truncated,
          max_items, max_chars, items, considered_count, excluded_count, activation_trace)

Result<BuildSavedMemoryInjectionResult> build_saved_memory_injection(const std::filesystem::path& db_path,
                                                                     BuildSavedMemoryInjectionRequest req);

// The text itself when it has at most n characters, else its first n - 3 followed by "...".
std::string truncate_chars(std::string_view text, size_t n);

}  // namespace qm::memory
