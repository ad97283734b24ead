/*
 * Checks caller input and builds identifiers, handing failures back as error results, while limits
 * are adjusted instead of refused.
 */
#include "storage/training/conventions.h"

#include <algorithm>
#include <array>

#include "core/crypto.h"

namespace qm::storage::training {

Result<json::Json> validate_json(std::string_view label, std::string_view text) {
  // With a repeated name the last value counts: {"epochs": 50, "epochs": 5} is read as 5.
  auto parsed = json::parse(text, json::Duplicates::keep_last);
  if (!parsed.ok()) return err("Invalid " + std::string(label) + ": " + parsed.error());
  return parsed;
}

Status validate_state_key(std::string_view key) {
  static constexpr std::array<std::string_view, 5> keys = {"eval_cases", "eval_results", "dataset_decisions",
                                                           "dataset_overrides", "active_eval_suite"};
  if (std::find(keys.begin(), keys.end(), key) == keys.end())
    return err("Unsupported training state key: " + std::string(key));
  return {};
}

int64_t clamp_limit(std::optional<int64_t> limit, int64_t fallback, int64_t max) {
  // With fallback 50 and max 200, no limit gives 50, 0 gives 1 and 500 gives 200. max must be at
  // least 1, because std::clamp needs ordered bounds.
  return std::clamp<int64_t>(limit.value_or(fallback), 1, max);
}

Result<std::string> new_id(std::string_view prefix) {
  QM_TRY(std::string uuid, crypto::uuid_v4());
  return std::string(prefix) + uuid;
}

}  // namespace qm::storage::training
