/*
 * Stores training experiments together with a history of events about them. Creating and updating
 * first check what the request alone can show, then open one connection, check the stored state,
 * write the row and its event in one transaction, and read the row back for the caller. Status
 * changes must follow the steps in transition_allowed. The listings give the newest entries first
 * and are bounded in length.
 */
#include "storage/training/experiments.h"

#include <array>

#include "core/unicode.h"
#include "storage/row_reader.h"
#include "storage/training/conventions.h"

namespace qm::storage::training {
namespace {

// Both experiment queries share this list and map their rows with map_experiment, so it and
// TrainingExperimentRow have to change together.
constexpr const char* kExperimentColumns =
    "experiment_id, snapshot_id, name, base_model, base_model_digest, recipe, parameters_json, target_profile, "
    "output_dir, runner_command, status, manifest_json, result_json, created_at, updated_at";

constexpr auto map_experiment = sqlite::read_row<TrainingExperimentRow>;

// Each bound is held as a number for the comparison and as text for the message, and the two must
// agree. Formatting the number with std::to_string would show 0.0000001 as 0.000000.
struct ParameterRange {
  const char* key;
  double min;
  double max;
  const char* min_text;
  const char* max_text;
};

// A key listed here is required, so a new entry makes requests without that key fail. Both bounds
// are inclusive.
constexpr std::array<ParameterRange, 7> kParameterRanges = {{
    {"seed", 0, 4294967295.0, "0", "4294967295"},
    {"epochs", 1, 20, "1", "20"},
    {"learning_rate", 0.0000001, 1, "0.0000001", "1"},
    {"lora_rank", 1, 1024, "1", "1024"},
    {"lora_alpha", 1, 4096, "1", "4096"},
    {"batch_size", 1, 1024, "1", "1024"},
    {"context_length", 256, 1000000, "256", "1000000"},
}};

constexpr std::array<std::string_view, 6> kStatuses = {"planned",   "packaged", "running",
                                                       "completed", "failed",   "cancelled"};

bool is_experiment_status(const std::string& status) {
  for (auto s : kStatuses)
    if (s == status) return true;
  return false;
}

// Blank text counts as not given, so the column gets NULL and not an empty string.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = unicode::trim(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

// Goes through the table in order and reports the first parameter that fails. Keys outside the
// table are not looked at.
Status validate_training_parameters(const json::Json& parameters) {
  if (!parameters.is_object()) return err("Training parameters must be a JSON object");
  for (const auto& range : kParameterRanges) {
    auto it = parameters.find(range.key);
    // A number written as a JSON string, such as "5", is refused and not converted.
    if (it == parameters.end() || !it->is_number())
      return err(std::string("Training parameter ") + range.key + " must be numeric");
    double value = it->get<double>();
    // Written as a negated "inside" test so that NaN, which fails both comparisons, is refused
    // too. A learning_rate of 1 passes; 0 lies below 0.0000001 and fails.
    if (!(range.min <= value && value <= range.max))
      return err(std::string("Training parameter ") + range.key + " must be between " + range.min_text + " and " +
                 range.max_text);
  }
  return {};
}

// Staying in the same status is allowed, so an update can add notes or a result without moving the
// experiment. Otherwise "planned" cannot jump to "running" without passing "packaged", "failed"
// can only go back to "running", and "completed" and "cancelled" lead nowhere else.
bool transition_allowed(const std::string& current, const std::string& next) {
  if (current == next) return true;
  if (current == "planned") return next == "packaged" || next == "cancelled";
  if (current == "packaged") return next == "running" || next == "failed" || next == "completed" || next == "cancelled";
  if (current == "running") return next == "failed" || next == "completed" || next == "cancelled";
  if (current == "failed") return next == "running";
  return false;
}

// An unknown id is an error here, the "Query returned no rows" of query_one, and not an empty
// result.
Result<TrainingExperimentRow> get_training_experiment(sqlite::Connection& conn, const std::string& experiment_id) {
  return conn.query_one(std::string("SELECT ") + kExperimentColumns +
                            " FROM training_experiments WHERE experiment_id = ?1",
                        map_experiment, experiment_id);
}

// Writes on the caller's connection, so inside with_transaction the event is rolled back along
// with the caller's other changes. Absent optional values are stored as NULL.
Status insert_experiment_event(sqlite::Connection& conn, const std::string& experiment_id,
                               const std::string& event_type, const std::optional<std::string>& status,
                               const std::optional<std::string>& notes, const std::optional<std::string>& data_json) {
  QM_CHECK(
      conn.execute("INSERT INTO training_experiment_events (experiment_id, event_type, status, notes, data_json) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   experiment_id, event_type, status, notes, data_json));
  return {};
}

Result<TrainingExperimentRow> create_training_experiment(const std::filesystem::path& db_path,
                                                         CreateTrainingExperimentRequest req) {
  const std::string name = unicode::trim(req.name);
  const std::string base_model = unicode::trim(req.base_model);
  // Tested after trimming, so a name of blanks counts as missing. The trimmed forms are also the
  // ones stored.
  if (name.empty() || base_model.empty()) return err("Experiment name and base model are required");
  if (req.recipe != "lora" && req.recipe != "qlora") return err("Recipe must be lora or qlora");
  if (req.target_profile != "portable" && req.target_profile != "dgx")
    return err("Target profile must be portable or dgx");
  // The parsed value serves the range checks only; the insert below stores the text as received.
  QM_TRY(auto parameters, validate_json("training parameters JSON", req.parameters_json));
  QM_CHECK(validate_training_parameters(parameters));
  const std::string runner_command = unicode::trim(req.runner_command);
  if (runner_command.empty()) return err("Runner command is required");

  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // An unknown snapshot ends here with the no-rows error; a known one must also be "approved".
  QM_TRY(auto release_status, conn.query_one(
                                  "SELECT status FROM training_dataset_snapshots WHERE snapshot_id = ?1",
                                  [](const sqlite::Statement& r) { return r.get_text(0); }, req.snapshot_id));
  if (release_status != "approved") return err("Training experiments require an approved dataset release");

  QM_TRY(const std::string experiment_id, new_id("experiment-"));
  // The row and its "created" event land together or not at all.
  QM_CHECK(sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    // The status column is not set here, so the row takes the table's default, while the event
    // below records "planned" itself.
    QM_CHECK(tx.execute(
        "INSERT INTO training_experiments (experiment_id, snapshot_id, name, base_model, base_model_digest, recipe, "
        "parameters_json, target_profile, output_dir, runner_command) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        experiment_id, req.snapshot_id, name, base_model, trimmed_or_null(req.base_model_digest), req.recipe,
        req.parameters_json, req.target_profile, trimmed_or_null(req.output_dir), runner_command));
    return insert_experiment_event(tx, experiment_id, "created", std::string("planned"),
                                   std::string("Experiment created"), std::nullopt);
  }));
  // Read back because the row has columns the insert did not supply, such as created_at.
  return get_training_experiment(conn, experiment_id);
}

Result<std::vector<TrainingExperimentRow>> list_training_experiments(const std::filesystem::path& db_path,
                                                                     std::optional<int64_t> limit) {
  // The lower bound matters: SQLite takes a negative LIMIT as no limit at all, but -1 becomes 1
  // here.
  const int64_t n = clamp_limit(limit, 50, 200);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(std::string("SELECT ") + kExperimentColumns +
                        " FROM training_experiments ORDER BY id DESC LIMIT ?1",
                    map_experiment, n);
}

Result<TrainingExperimentRow> update_training_experiment(const std::filesystem::path& db_path,
                                                         std::string experiment_id,
                                                         UpdateTrainingExperimentRequest req) {
  if (!is_experiment_status(req.status)) return err("Unsupported experiment status: " + req.status);
  if (req.result_json) {
    QM_TRY(auto result, validate_json("experiment result JSON", *req.result_json));
    if (!result.is_object()) return err("Experiment result JSON must be an object");
  }
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_TRY(auto current, get_training_experiment(conn, experiment_id));
  if (!transition_allowed(current.status, req.status))
    return err("Invalid experiment transition: " + current.status + " to " + req.status);
  // A result stored by an earlier update also counts: an experiment that failed with a result,
  // then ran again, can complete without sending a new one.
  if (req.status == "completed" && !req.result_json && !current.result_json)
    return err("Completed experiments require imported result metadata");
  QM_CHECK(sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    // An absent result binds NULL, and COALESCE then keeps the stored one, so an update can
    // replace a result but not clear it.
    QM_CHECK(
        tx.execute("UPDATE training_experiments SET status = ?2, result_json = COALESCE(?3, result_json), "
                   "updated_at = " QM_SQL_NOW " WHERE experiment_id = ?1",
                   experiment_id, req.status, req.result_json));
    // The event records just what this request carried: without a new result its data is NULL,
    // even if the row still holds an older one.
    return insert_experiment_event(tx, experiment_id, "status_updated", req.status, req.notes, req.result_json);
  }));
  return get_training_experiment(conn, experiment_id);
}

// The experiment itself is not looked up, so an unknown id gives an empty list and not an error.
Result<std::vector<TrainingExperimentEventRow>> list_training_experiment_events(const std::filesystem::path& db_path,
                                                                                std::string experiment_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(
      "SELECT id, experiment_id, event_type, status, notes, data_json, created_at FROM training_experiment_events "
      "WHERE experiment_id = ?1 ORDER BY id DESC LIMIT 200",
      [](const sqlite::Statement& r) {
        // Columns are read by position, so this order must match the SELECT list above. The three
        // optional reads keep NULL distinct from empty text.
        return TrainingExperimentEventRow{r.get_int64(0),         r.get_text(1),          r.get_text(2),
                                          r.get_optional_text(3), r.get_optional_text(4), r.get_optional_text(5),
                                          r.get_text(6)};
      },
      experiment_id);
}

}  // namespace qm::storage::training
