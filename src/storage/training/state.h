// The interface's evaluation and dataset working state: five JSON documents per capsule.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "storage/training/records.h"

namespace qm::storage::training {

Result<std::optional<TrainingStateRow>> get_training_state(const std::filesystem::path& db_path, std::string state_key);
Result<TrainingStateRow> save_training_state(const std::filesystem::path& db_path, SaveTrainingStateRequest req);

}  // namespace qm::storage::training
