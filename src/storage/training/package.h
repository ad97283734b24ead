// The portable training package: manifest, configuration, JSON Lines splits and launch command,
// assembled in memory from an experiment and its approved release. No file is written.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "storage/training/records.h"

namespace qm::storage::training {

inline constexpr const char* kTrainingPackageSchema = "quillmere.training_package.v1";

Result<TrainingPackageResult> prepare_training_package(const std::filesystem::path& db_path, std::string experiment_id);

// One chat-format line per candidate of the split, each ending in a line feed.
Result<std::string> dataset_split_jsonl(const json::Json& dataset, const std::string& split);

}  // namespace qm::storage::training
