// Training experiments: the plan of one fine-tuning run on an approved release, its status
// machine and its append-only event log.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite.h"
#include "storage/training/records.h"

namespace qm::storage::training {

Result<TrainingExperimentRow> create_training_experiment(const std::filesystem::path& db_path,
                                                         CreateTrainingExperimentRequest req);
Result<std::vector<TrainingExperimentRow>> list_training_experiments(const std::filesystem::path& db_path,
                                                                     std::optional<int64_t> limit);
Result<TrainingExperimentRow> update_training_experiment(const std::filesystem::path& db_path,
                                                         std::string experiment_id,
                                                         UpdateTrainingExperimentRequest req);
Result<std::vector<TrainingExperimentEventRow>> list_training_experiment_events(const std::filesystem::path& db_path,
                                                                                std::string experiment_id);

// The seven parameters in their order, each within its inclusive range; the first failure wins.
Status validate_training_parameters(const json::Json& parameters);

// Whether the status machine allows moving from `current` to `next`.
bool transition_allowed(const std::string& current, const std::string& next);

Result<TrainingExperimentRow> get_training_experiment(sqlite::Connection& conn, const std::string& experiment_id);

// Appends one event; callers run it in the transaction of the change it records.
Status insert_experiment_event(sqlite::Connection& conn, const std::string& experiment_id,
                               const std::string& event_type, const std::optional<std::string>& status,
                               const std::optional<std::string>& notes, const std::optional<std::string>& data_json);

}  // namespace qm::storage::training
