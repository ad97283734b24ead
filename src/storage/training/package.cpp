/*
 * Turns a stored experiment and its dataset release into the texts of one training run and marks
 * the experiment as packaged. prepare_training_package loads the experiment, follows its
 * snapshot_id to the release, renders both splits through dataset_split_jsonl, then hashes them
 * and builds the manifest and configuration. Database writes come last, so a bad parameter or
 * candidate fails the call while the stored experiment is still untouched.
 */
#include "storage/training/package.h"

#include "core/crypto.h"
#include "core/time.h"
#include "core/unicode.h"
#include "storage/sqlite.h"
#include "storage/training/conventions.h"
#include "storage/training/experiments.h"

namespace qm::storage::training {
namespace {

using json::Json;

// Absent text becomes an explicit JSON null, so the key stays present in the manifest and
// configuration.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Filled by position from the SELECT in prepare_training_package. All four members are strings, so
// a swapped column would still compile.
struct StoredRelease {
  std::string content_hash;
  std::string dataset_json;
  std::string report_json;
  std::string status;
};

}  // namespace

// Candidates of another split, or without a text split, are passed over, but a matching candidate
// with a missing field fails the whole export. If nothing matches, the result is an empty string,
// not an error.
Result<std::string> dataset_split_jsonl(const Json& dataset, const std::string& split) {
  auto candidates = dataset.is_object() ? dataset.find("candidates") : dataset.end();
  if (!dataset.is_object() || candidates == dataset.end() || !candidates->is_array())
    return err("Stored dataset snapshot has no candidates array");
  std::string out;
  for (const Json& candidate : *candidates) {
    if (!candidate.is_object()) continue;
    auto split_it = candidate.find("split");
    // The comparison is exact: a candidate marked "Train" is not part of "train".
    if (split_it == candidate.end() || !split_it->is_string() || split_it->get<std::string>() != split) continue;
    Json messages = Json::array();
    // Maps stored members to chat roles in conversation order. A candidate with system S, prompt P
    // and response R yields three messages: system S, user P, assistant R.
    for (auto [member, role] : {std::pair{"system", "system"}, {"prompt", "user"}, {"response", "assistant"}}) {
      auto it = candidate.find(member);
      if (it == candidate.end() || !it->is_string()) return err(std::string("Dataset candidate is missing ") + member);
      messages.push_back(Json::object({{"content", *it}, {"role", role}}));
    }
    auto id = candidate.find("id");
    // The id must be text, unlike the other metadata keys, which may be absent.
    if (id == candidate.end() || !id->is_string()) return err("Dataset candidate is missing id");
    Json metadata = Json::object();
    for (const char* key : {"id", "integrity", "provenance", "quality", "source", "source_id", "tags", "title"}) {
      auto it = candidate.find(key);
      // Missing keys become null, so each line carries the same eight metadata keys.
      metadata[key] = it == candidate.end() ? Json(nullptr) : *it;
    }
    Json line = Json::object({{"messages", std::move(messages)}, {"metadata", std::move(metadata)}});
    // Sorted keys give a fixed member order, which matters because the caller hashes this text.
    // JSON escapes line feeds inside strings, so a record stays on one line.
    out += json::dump_compact(line, json::Keys::sorted);
    out += '\n';
  }
  return out;
}

Result<TrainingPackageResult> prepare_training_package(const std::filesystem::path& db_path,
                                                       std::string experiment_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_TRY(auto experiment, get_training_experiment(conn, experiment_id));
  QM_TRY(auto release, conn.query_one(
                           "SELECT content_hash, dataset_json, report_json, status FROM training_dataset_snapshots "
                           "WHERE snapshot_id = ?1",
                           [](const sqlite::Statement& r) {
                             return StoredRelease{r.get_text(0), r.get_text(1), r.get_text(2), r.get_text(3)};
                           },
                           experiment.snapshot_id));
  // update_training_snapshot can move a release to another status after the experiment was
  // planned, so approval is tested again at packaging time.
  if (release.status != "approved") return err("The dataset release is no longer approved");

  // A stored command " python train.py " becomes "python train.py --config training-config.json".
  const std::string launch_command = unicode::trim(experiment.runner_command) + " --config training-config.json";

  auto parameters = json::parse(experiment.parameters_json, json::Duplicates::keep_last);
  if (!parameters.ok()) return err("Stored training parameters are invalid: " + parameters.error());
  // The stored text is checked again before it is copied into the manifest and configuration.
  QM_CHECK(validate_training_parameters(*parameters));
  auto dataset = json::parse(release.dataset_json, json::Duplicates::keep_last);
  if (!dataset.ok()) return err("Stored dataset snapshot is invalid: " + dataset.error());
  QM_TRY(std::string train_jsonl, dataset_split_jsonl(*dataset, "train"));
  QM_TRY(std::string eval_jsonl, dataset_split_jsonl(*dataset, "eval"));

  // The split and report hashes cover the exact strings returned below, so files must be written
  // byte for byte to match. The snapshot hash is the one stored when the release was created.
  Json checksums = Json::object({{"eval_sha256", crypto::sha256_hex(eval_jsonl)},
                                 {"report_sha256", crypto::sha256_hex(release.report_json)},
                                 {"snapshot_sha256", release.content_hash},
                                 {"train_sha256", crypto::sha256_hex(train_jsonl)}});
  Json manifest = Json::object();
  manifest["created_at"] = format_rfc3339(now_utc());
  manifest["dataset"] = Json::object({{"checksums", checksums},
                                      {"dataset_file", "dataset-snapshot.json"},
                                      {"eval_file", "eval.jsonl"},
                                      {"report_file", "dataset-report.json"},
                                      {"sha256", release.content_hash},
                                      {"snapshot_id", experiment.snapshot_id},
                                      {"train_file", "train.jsonl"}});
  manifest["experiment_id"] = experiment.experiment_id;
  manifest["launch_command"] = launch_command;
  manifest["model"] =
      Json::object({{"base_model", experiment.base_model}, {"digest", optional_text(experiment.base_model_digest)}});
  manifest["parameters"] = *parameters;
  manifest["recipe"] = experiment.recipe;
  manifest["schema_version"] = kTrainingPackageSchema;
  manifest["target"] =
      Json::object({{"output_dir", optional_text(experiment.output_dir)}, {"profile", experiment.target_profile}});

  // The file names here repeat those in the manifest's dataset block; change both together.
  Json config = Json::object();
  config["base_model"] = experiment.base_model;
  config["base_model_digest"] = optional_text(experiment.base_model_digest);
  config["dataset_snapshot"] = "dataset-snapshot.json";
  config["eval_dataset"] = "eval.jsonl";
  config["experiment_id"] = experiment.experiment_id;
  config["output_dir"] = optional_text(experiment.output_dir);
  config["parameters"] = *parameters;
  config["recipe"] = experiment.recipe;
  config["train_dataset"] = "train.jsonl";

  const std::string manifest_json = json::dump_pretty(manifest, json::Keys::sorted);
  const std::string config_json = json::dump_pretty(config, json::Keys::sorted);

  // The new status, the manifest and its event land together or not at all.
  QM_CHECK(sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    QM_CHECK(
        tx.execute("UPDATE training_experiments SET status = 'packaged', manifest_json = ?2, "
                   "updated_at = " QM_SQL_NOW " WHERE experiment_id = ?1",
                   experiment_id, manifest_json));
    // The event keeps the full manifest, so it survives in the log when a later packaging
    // overwrites the experiment's manifest_json.
    return insert_experiment_event(tx, experiment_id, "package_prepared", std::string("packaged"),
                                   std::string("Portable training package prepared"), manifest_json);
  }));
  // Read again after the commit so the returned row shows the new status, manifest and update
  // time.
  QM_TRY(auto packaged, get_training_experiment(conn, experiment_id));
  // Initialised by position: the order must follow the members of TrainingPackageResult, most of
  // which are plain strings.
  return TrainingPackageResult{std::move(packaged), manifest_json, config_json, release.dataset_json,
                               release.report_json, train_jsonl,   eval_jsonl,  launch_command};
}

}  // namespace qm::storage::training
