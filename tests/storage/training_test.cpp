// The training store through its commands on a real capsule database.
#include <gtest/gtest.h>

#include "core/crypto.h"
#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

// The smallest report that lets a release be approved: the exact algorithm version and an integer
// count of zero. ReleasesAndTheApprovalRule shows how small changes to it are refused.
constexpr const char* kPassingReport =
    R"({"integrity":{"algorithm_version":"quillmere.dataset_integrity.v1","blocking_count":0}})";
// Has the seven required parameters, each within its range. The keys are deliberately not in
// alphabetical order: the experiment must keep this text as it is, while the package manifest
// lists the same values sorted.
constexpr const char* kParameters =
    R"({"seed":42,"epochs":1,"learning_rate":0.0002,"lora_rank":16,"lora_alpha":32,"batch_size":1,"context_length":4096})";

// Builds up the chain the tests need: an experiment requires a release, and the release must be
// approved first. The helpers go through the same commands as the tests, so their rows pass the
// same checks and leave the same events.
class TrainingStore : public testing::OpenCapsuleTest {
 protected:
  // A release starts as a draft, so approval takes a second command. The dataset text is a
  // parameter because packaging reads its candidates later.
  std::string approved_release(const std::string& dataset = R"({"candidates":[]})") {
    Json release = ok("create_training_snapshot", {{"req",
                                                    {{"dataset_json", dataset},
                                                     {"report_json", kPassingReport},
                                                     {"train_count", 1},
                                                     {"eval_count", 1},
                                                     {"excluded_count", 0}}}});
    std::string id = release["snapshot_id"];
    ok("update_training_snapshot", {{"snapshotId", id}, {"req", {{"status", "approved"}}}});
    return id;
  }
  // Some values are untidy on purpose: the padded name and runner command must be trimmed, and the
  // blank digest must become null. Tests change one field of this valid request to reach one
  // particular error.
  Json experiment_request(const std::string& snapshot_id) {
    return {{"snapshot_id", snapshot_id},   {"name", " Run A "},     {"base_model", "llama"},
            {"base_model_digest", "  "},    {"recipe", "lora"},      {"parameters_json", kParameters},
            {"target_profile", "portable"}, {"output_dir", nullptr}, {"runner_command", "  train.sh  "}};
  }
  // Returns a new planned experiment with one "created" event; the event counts in later tests
  // start from that one.
  std::string experiment(const std::string& snapshot_id) {
    return ok("create_training_experiment", {{"req", experiment_request(snapshot_id)}})["experiment_id"];
  }
};

TEST_F(TrainingStore, WorkingStateKeysJsonAndUpsert) {
  // A supported key with nothing saved yet gives null, not an error, which sets it apart from an
  // unsupported key.
  EXPECT_TRUE(ok("get_training_state", {{"stateKey", "eval_cases"}}).is_null());
  EXPECT_EQ(error("get_training_state", {{"stateKey", "Eval_cases"}}), "Unsupported training state key: Eval_cases");
  // Keys are compared exactly: neither the capital letter above nor the leading space here is
  // tidied up before the check.
  EXPECT_EQ(error("save_training_state", {{"req", {{"state_key", " eval_cases"}, {"value_json", "[]"}}}}),
            "Unsupported training state key:  eval_cases");
  EXPECT_EQ(error("save_training_state", {{"req", {{"state_key", "eval_cases"}, {"value_json", "{"}}}}),
            "Invalid training state JSON: EOF while parsing an object at line 1 column 1");
  // Neither refused save, the bad key or the bad JSON, left a row.
  EXPECT_EQ(count("training_dataset_state"), 0);
  // The value may be any valid JSON, not just an object. The literal null is saved as the text
  // "null" and comes back as that string.
  for (const char* value : {"null", "[]", "42"}) {
    Json row = ok("save_training_state", {{"req", {{"state_key", "active_eval_suite"}, {"value_json", value}}}});
    EXPECT_EQ(row["value_json"], value);
  }
  // Three saves under one key leave one row, because a later save replaces the earlier value.
  EXPECT_EQ(count("training_dataset_state"), 1);
}

TEST_F(TrainingStore, ReleasesAndTheApprovalRule) {
  const std::string dataset = "{ \"candidates\": [] }\n";
  // The array form gives the fields by position: dataset, report, then the counts 3, 0 and 7. The
  // -0 is an ordinary integer zero in C++, so it does not trip the check for negative counts.
  Json created = ok("create_training_snapshot", {{"req", Json::array({dataset, R"({"integrity":{}})", 3, -0, 7})}});
  EXPECT_EQ(created["status"], "draft");
  EXPECT_TRUE(created["label"].is_null() && created["notes"].is_null() && created["updated_at"].is_null());
  // The hash covers the exact text, including the inner spaces and the final newline; a dataset
  // that was parsed and rewritten would give another hash.
  EXPECT_EQ(created["content_hash"], crypto::sha256_hex(dataset));
  const std::string id = created["snapshot_id"];
  // Asks whether the id starts with "dataset-": rfind limited to position 0 returns 0 only for a
  // match at the start.
  EXPECT_EQ(id.rfind("dataset-", 0), 0u);

  EXPECT_EQ(error("create_training_snapshot", {{"req",
                                                {{"dataset_json", "{}"},
                                                 {"report_json", "{}"},
                                                 {"train_count", 0},
                                                 {"eval_count", -1},
                                                 {"excluded_count", 0}}}}),
            "Snapshot counts cannot be negative");
  EXPECT_EQ(error("update_training_snapshot", {{"snapshotId", id}, {"req", {{"status", "Approved"}}}}),
            "Unsupported dataset release status: Approved");

  const std::string refused = "Only snapshots with a passing quillmere.dataset_integrity.v1 report can be approved";
  // This release's report has no algorithm version, so approval fails. The label sent in the same
  // request must not be saved either, which the detail read further down confirms.
  EXPECT_EQ(error("update_training_snapshot", {{"snapshotId", id}, {"req", {{"status", "approved"}, {"label", "x"}}}}),
            refused);
  // The count has to be the integer 0: 0.0, -0 and the string "0" are refused as well as 1. The
  // last report has a good count but the wrong version.
  for (const char* report :
       {R"({"integrity":{"algorithm_version":"quillmere.dataset_integrity.v1","blocking_count":0.0}})",
        R"({"integrity":{"algorithm_version":"quillmere.dataset_integrity.v1","blocking_count":-0}})",
        R"({"integrity":{"algorithm_version":"quillmere.dataset_integrity.v1","blocking_count":"0"}})",
        R"({"integrity":{"algorithm_version":"quillmere.dataset_integrity.v1","blocking_count":1}})",
        R"({"integrity":{"algorithm_version":"quillmere.dataset_integrity.v2","blocking_count":0}})"}) {
    Json r = ok("create_training_snapshot", {{"req",
                                              {{"dataset_json", "{}"},
                                               {"report_json", report},
                                               {"train_count", 0},
                                               {"eval_count", 0},
                                               {"excluded_count", 0}}}});
    EXPECT_EQ(error("update_training_snapshot", {{"snapshotId", r["snapshot_id"]}, {"req", {{"status", "approved"}}}}),
              refused)
        << report;
  }
  // The refused approval changed nothing: the label is still null, and the dataset text is still
  // what was sent.
  Json unchanged = ok("get_training_snapshot_detail", {{"snapshotId", id}});
  EXPECT_TRUE(unchanged["label"].is_null());
  EXPECT_EQ(unchanged["dataset_json"], dataset);

  // A label is trimmed, and notes made of blanks are stored as null. The first successful update
  // also fills updated_at, which was null after creation.
  Json labelled =
      ok("update_training_snapshot", {{"snapshotId", id}, {"req", {{"label", "  Release 1  "}, {"notes", "   "}}}});
  EXPECT_EQ(labelled["label"], "Release 1");
  EXPECT_TRUE(labelled["notes"].is_null());
  EXPECT_FALSE(labelled["updated_at"].is_null());
  // A field left out of an update keeps its stored value, so an empty request does not erase the
  // label.
  EXPECT_EQ(ok("update_training_snapshot", {{"snapshotId", id}, {"req", Json::object()}})["label"], "Release 1");

  // An unknown id gives one text for a label change and another when approval is requested, so a
  // caller that matches on messages has to expect both.
  EXPECT_EQ(error("update_training_snapshot", {{"snapshotId", "dataset-nope"}, {"req", {{"label", "x"}}}}),
            "Dataset release not found: dataset-nope");
  EXPECT_EQ(error("update_training_snapshot", {{"snapshotId", "dataset-nope"}, {"req", {{"status", "approved"}}}}),
            "Query returned no rows");
  EXPECT_EQ(error("get_training_snapshot_detail", {{"snapshotId", "dataset-nope"}}), "Query returned no rows");

  // A limit of 0 is treated as 1, not as "nothing" or "no limit".
  EXPECT_EQ(ok("list_training_snapshots", {{"limit", 0}}).size(), 1u);
  // Six releases exist: the first one and the five from the loop. The request with the negative
  // count added none.
  EXPECT_EQ(ok("list_training_snapshots", {{"limit", nullptr}}).size(), 6u);
  // A limit cuts off the end of the same ordering, so the first row is the same with or without
  // it.
  EXPECT_EQ(ok("list_training_snapshots", Json::object())[0]["snapshot_id"],
            ok("list_training_snapshots", {{"limit", 1}})[0]["snapshot_id"]);
}

TEST_F(TrainingStore, ExperimentChecksInOrderAndNothingWritten) {
  const std::string release = approved_release();
  // Each case replaces one field of a valid request. The parameter cases also fix the order of
  // checks: {"epochs":99} is reported for its missing seed, and {"seed":1,"epochs":21} for epochs
  // above 20 although later keys are missing too. An epochs of 1.5 passes, while a learning rate
  // given as the string "0.1" does not count as numeric.
  struct Case {
    std::string field;
    Json value;
    std::string error;
  } cases[] = {
      {"name", "   ", "Experiment name and base model are required"},
      {"recipe", "LoRA", "Recipe must be lora or qlora"},
      {"target_profile", "cloud", "Target profile must be portable or dgx"},
      {"parameters_json", "[1", "Invalid training parameters JSON: EOF while parsing a list at line 1 column 2"},
      {"parameters_json", "[]", "Training parameters must be a JSON object"},
      {"parameters_json", R"({"epochs":99})", "Training parameter seed must be numeric"},
      {"parameters_json", R"({"seed":1,"epochs":21})", "Training parameter epochs must be between 1 and 20"},
      {"parameters_json",
       R"({"seed":1,"epochs":1.5,"learning_rate":"0.1","lora_rank":16,"lora_alpha":32,"batch_size":1,"context_length":4096})",
       "Training parameter learning_rate must be numeric"},
      {"parameters_json",
       R"({"seed":1,"epochs":1,"learning_rate":2,"lora_rank":16,"lora_alpha":32,"batch_size":1,"context_length":4096})",
       "Training parameter learning_rate must be between 0.0000001 and 1"},
      {"parameters_json",
       R"({"seed":1,"epochs":1,"learning_rate":0.1,"lora_rank":16,"lora_alpha":32,"batch_size":1,"context_length":100})",
       "Training parameter context_length must be between 256 and 1000000"},
      {"runner_command", " \t", "Runner command is required"},
      {"snapshot_id", "dataset-nope", "Query returned no rows"},
  };
  for (const auto& c : cases) {
    // Starts from a fresh request each time, so one case's bad value cannot carry over into the
    // next.
    Json req = experiment_request(release);
    req[c.field] = c.value;
    EXPECT_EQ(error("create_training_experiment", {{"req", req}}), c.error) << c.field;
  }
  // This draft has a passing report, so the refusal depends on the release's status and not on the
  // report.
  Json draft = ok("create_training_snapshot", {{"req",
                                                {{"dataset_json", "{}"},
                                                 {"report_json", kPassingReport},
                                                 {"train_count", 0},
                                                 {"eval_count", 0},
                                                 {"excluded_count", 0}}}});
  EXPECT_EQ(error("create_training_experiment", {{"req", experiment_request(draft["snapshot_id"])}}),
            "Training experiments require an approved dataset release");
  // None of the refused requests left an experiment or an event behind.
  EXPECT_EQ(count("training_experiments"), 0);
  EXPECT_EQ(count("training_experiment_events"), 0);

  // The same request unchanged now succeeds, which shows that the earlier refusals came from the
  // replaced fields. The name and the command come back trimmed, and the blank digest as null.
  Json row = ok("create_training_experiment", {{"req", experiment_request(release)}});
  EXPECT_EQ(row["name"], "Run A");
  EXPECT_EQ(row["status"], "planned");
  EXPECT_TRUE(row["base_model_digest"].is_null() && row["output_dir"].is_null());
  EXPECT_EQ(row["runner_command"], "train.sh");
  // The parameters are checked but stored as the original text, with key order and number format
  // kept.
  EXPECT_EQ(row["parameters_json"], kParameters);
  Json events = ok("list_training_experiment_events", {{"experimentId", row["experiment_id"]}});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event_type"], "created");
  EXPECT_EQ(events[0]["notes"], "Experiment created");
}

// Tries all 36 pairs of statuses, of which the table allows 16. The rest must be refused with a
// message naming both statuses, and must add no event.
TEST_F(TrainingStore, StatusMachine) {
  const std::vector<std::string> statuses = {"planned", "packaged", "running", "completed", "failed", "cancelled"};
  // Staying in the same status is allowed throughout. A failed experiment may run again, completed
  // and cancelled lead nowhere else, and a planned one has to be packaged before it can run.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"planned", {"planned", "packaged", "cancelled"}},
      {"packaged", {"packaged", "running", "failed", "completed", "cancelled"}},
      {"running", {"running", "failed", "completed", "cancelled"}},
      {"failed", {"failed", "running"}},
      {"completed", {"completed"}},
      {"cancelled", {"cancelled"}},
  };
  const std::string release = approved_release();
  for (const auto& from : statuses) {
    for (const auto& to : statuses) {
      // Uses a new experiment for each pair, so that an accepted change cannot affect the starting
      // point or event count of the next.
      std::string id = experiment(release);
      // Sets the starting status directly in the table, bypassing the rules being tested. The
      // stored '{}' result keeps moves to completed from failing for lack of result metadata, so
      // the transition rule alone decides.
      exec("UPDATE training_experiments SET status = '" + from + "', result_json = '{}' WHERE experiment_id = '" + id +
           "'");
      // Uses call because the outcome depends on the pair, and both success and failure need to be
      // examined.
      auto reply = call("update_training_experiment", {{"experimentId", id}, {"req", {{"status", to}}}});
      if (allowed.at(from).count(to)) {
        EXPECT_TRUE(reply.ok) << from << " to " << to << ": " << reply.error;
      } else {
        EXPECT_EQ(reply.error, "Invalid experiment transition: " + from + " to " + to);
        // The one event is "created", so a refused change is not logged.
        EXPECT_EQ(ok("list_training_experiment_events", {{"experimentId", id}}).size(), 1u);
      }
    }
  }
  std::string id = experiment(release);
  // A word that is not a status gets its own error, separate from the one for a forbidden
  // transition.
  EXPECT_EQ(error("update_training_experiment", {{"experimentId", id}, {"req", {{"status", "Running"}}}}),
            "Unsupported experiment status: Running");
  EXPECT_EQ(error("update_training_experiment", {{"experimentId", "x"}, {"req", {{"status", "planned"}}}}),
            "Query returned no rows");
  // Moves to packaged first, since planned to completed is not allowed and the next request would
  // not reach the check on result metadata.
  ok("update_training_experiment", {{"experimentId", id}, {"req", {{"status", "packaged"}}}});
  EXPECT_EQ(error("update_training_experiment", {{"experimentId", id}, {"req", {{"status", "completed"}}}}),
            "Completed experiments require imported result metadata");
  // A result of [] is valid JSON but still refused, because the result must be an object.
  EXPECT_EQ(error("update_training_experiment",
                  {{"experimentId", id}, {"req", {{"status", "completed"}, {"result_json", "[]"}}}}),
            "Experiment result JSON must be an object");
  // The result can arrive in the same request that completes the experiment. The refused attempts
  // above left it packaged, so this transition is still open.
  Json done =
      ok("update_training_experiment",
         {{"experimentId", id}, {"req", {{"status", "completed"}, {"notes", "ok"}, {"result_json", R"({"loss":1})"}}}});
  EXPECT_EQ(done["result_json"], R"({"loss":1})");
  Json events = ok("list_training_experiment_events", {{"experimentId", id}});
  // Events are listed newest first, so index 0 is the completion. It carries a copy of the result
  // text and the notes from the request.
  EXPECT_EQ(events[0]["event_type"], "status_updated");
  EXPECT_EQ(events[0]["data_json"], R"({"loss":1})");
  EXPECT_EQ(events[0]["notes"], "ok");
}

TEST_F(TrainingStore, PackageFromTheReleaseCandidates) {
  // Four candidates cover the splits: c1 has metadata to copy, c2 has an empty system text, c3
  // goes to eval, and c4 is excluded. c4 may lack a system text and a response because excluded
  // candidates are not put into the package.
  const std::string dataset = R"({"candidates":[
    {"id":"c1","split":"train","system":"Be brief.","prompt":"Hallo – wie geht's?","response":"Gut, danke. ✓",
     "tags":["de","greeting"],"quality":"reviewed","provenance":{"z":1,"a":"run"},"source":"memory","source_id":7,"title":"Grüße"},
    {"id":"c2","split":"train","system":"","prompt":"p2","response":"r2"},
    {"id":"c3","split":"eval","system":"s","prompt":"p3","response":"r3","integrity":{"ok":true}},
    {"id":"c4","split":"excluded","prompt":"missing system is fine here"}]})";
  // The release has to hold this dataset from the start, since packaging reads the candidates from
  // the stored snapshot.
  const std::string release = approved_release(dataset);
  std::string id = experiment(release);
  Json pkg = ok("prepare_training_package", {{"experimentId", id}});
  const std::string train = pkg["train_jsonl"];
  // Lines follow the order of the candidates, with keys sorted at each level (provenance z, a
  // becomes a, z) and characters such as ü written directly. Metadata that a candidate lacks
  // appears as null. The last line ends in a newline too, which matters for the checksum.
  EXPECT_EQ(
      train,
      R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"Hallo – wie geht's?","role":"user"},{"content":"Gut, danke. ✓","role":"assistant"}],"metadata":{"id":"c1","integrity":null,"provenance":{"a":"run","z":1},"quality":"reviewed","source":"memory","source_id":7,"tags":["de","greeting"],"title":"Grüße"}})"
      "\n"
      R"({"messages":[{"content":"","role":"system"},{"content":"p2","role":"user"},{"content":"r2","role":"assistant"}],"metadata":{"id":"c2","integrity":null,"provenance":null,"quality":null,"source":null,"source_id":null,"tags":null,"title":null}})"
      "\n");
  const std::string eval = pkg["eval_jsonl"];
  // Only c3 belongs to the eval split, and one newline means one record.
  EXPECT_EQ(std::count(eval.begin(), eval.end(), '\n'), 1);
  // The launch command is the trimmed runner command followed by the name of the config file.
  EXPECT_EQ(pkg["launch_command"], "train.sh --config training-config.json");
  EXPECT_EQ(pkg["dataset_json"], dataset);
  // Preparing a package also moves the experiment from planned to packaged and stores the manifest
  // on it, and the reply already shows the updated row.
  EXPECT_EQ(pkg["experiment"]["status"], "packaged");
  EXPECT_EQ(pkg["experiment"]["manifest_json"], pkg["manifest_json"]);

  auto manifest = json::parse(pkg["manifest_json"].get<std::string>()).value();
  EXPECT_EQ(manifest["schema_version"], "quillmere.training_package.v1");
  // The checksums are taken over the exact texts in the reply, final newlines included, so a file
  // saved from the reply can be checked against them. The snapshot checksum covers the stored
  // dataset text.
  EXPECT_EQ(manifest["dataset"]["checksums"]["train_sha256"], crypto::sha256_hex(train));
  EXPECT_EQ(manifest["dataset"]["checksums"]["eval_sha256"], crypto::sha256_hex(eval));
  EXPECT_EQ(manifest["dataset"]["checksums"]["snapshot_sha256"], crypto::sha256_hex(dataset));
  EXPECT_TRUE(manifest["model"]["digest"].is_null() && manifest["target"]["output_dir"].is_null());
  // The manifest holds the parameters as a parsed object, so here the keys are in sorted order,
  // unlike in the experiment row; 0.0002 keeps its value and its form.
  EXPECT_EQ(
      json::dump_compact(manifest["parameters"]),
      R"({"batch_size":1,"context_length":4096,"epochs":1,"learning_rate":0.0002,"lora_alpha":32,"lora_rank":16,"seed":42})");
  // Parsing the manifest and printing it again with sorted keys gives the same text, so its layout
  // is fixed and does not depend on the order in which it was built.
  EXPECT_EQ(pkg["manifest_json"], json::dump_pretty(manifest, json::Keys::sorted));
  auto config = json::parse(pkg["config_json"].get<std::string>()).value();
  EXPECT_EQ(config["train_dataset"], "train.jsonl");

  // Every candidate excluded: both splits are empty texts with the digest of the empty text.
  const std::string excluded = approved_release(R"({"candidates":[{"id":"x","split":"excluded"}]})");
  Json empty = ok("prepare_training_package", {{"experimentId", experiment(excluded)}});
  EXPECT_EQ(empty["train_jsonl"], "");
  auto empty_manifest = json::parse(empty["manifest_json"].get<std::string>()).value();
  EXPECT_EQ(empty_manifest["dataset"]["checksums"]["eval_sha256"], crypto::sha256_hex(""));

  // An experiment that is already packaged can be packaged again. That adds another event: one for
  // creation and two for the packages make three.
  ok("prepare_training_package", {{"experimentId", id}});
  auto events = ok("list_training_experiment_events", {{"experimentId", id}});
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["event_type"], "package_prepared");
}

TEST_F(TrainingStore, PackageRefusals) {
  // An empty system text is allowed, as c2 above shows, but an absent one is not. A value of the
  // wrong type, such as the response 3, is reported as missing, and eval candidates are checked
  // like train ones.
  struct Case {
    const char* candidate;
    const char* error;
  } cases[] = {
      {R"({"id":"a","split":"train","prompt":"p","response":"r"})", "Dataset candidate is missing system"},
      {R"({"id":"a","split":"train","system":"s","prompt":"p","response":3})", "Dataset candidate is missing response"},
      {R"({"split":"eval","system":"s","prompt":"p","response":"r"})", "Dataset candidate is missing id"},
  };
  for (const auto& c : cases) {
    // Creating and approving the release succeeds with these candidates, so it is packaging that
    // has to find the bad field.
    std::string id = experiment(approved_release(std::string(R"({"candidates":[)") + c.candidate + "]}"));
    EXPECT_EQ(error("prepare_training_package", {{"experimentId", id}}), c.error);
    // The newest event is still "created", so the refused packaging was not logged.
    EXPECT_EQ(ok("list_training_experiment_events", {{"experimentId", id}})[0]["event_type"], "created");
  }
  // Here candidates is an object, and packaging reports this as having no array instead of
  // treating it as an empty list.
  std::string id = experiment(approved_release(R"({"candidates":{}})"));
  EXPECT_EQ(error("prepare_training_package", {{"experimentId", id}}),
            "Stored dataset snapshot has no candidates array");
  std::string release = approved_release();
  id = experiment(release);
  // The release was approved when the experiment was created and is withdrawn afterwards.
  // Packaging has to look at the current status again, not rely on the check made at creation.
  ok("update_training_snapshot", {{"snapshotId", release}, {"req", {{"status", "superseded"}}}});
  EXPECT_EQ(error("prepare_training_package", {{"experimentId", id}}), "The dataset release is no longer approved");
}

TEST_F(TrainingStore, SuitesGatesAndCorrections) {
  // Both fields are bad here, but the label is checked first, so the unreadable cases text is not
  // mentioned.
  EXPECT_EQ(error("create_eval_suite_version", {{"req", {{"label", "  "}, {"cases_json", "nope"}}}}),
            "Eval suite label is required");
  EXPECT_EQ(error("create_eval_suite_version", {{"req", {{"label", "Core Quality"}, {"cases_json", "[]"}}}}),
            "An eval suite must contain at least one case");
  // Versions count up within a label: the first two suites get 1 and 2, and the padded label
  // further down is trimmed to the same name and gets 3.
  for (int expected : {1, 2}) {
    EXPECT_EQ(ok("create_eval_suite_version", {{"req", {{"label", "Core Quality"}, {"cases_json", "[1]"}}}})["version"],
              expected);
  }
  EXPECT_EQ(ok("create_eval_suite_version", {{"req", {{"label", " Core Quality "}, {"cases_json", "[1]"}}}})["version"],
            3);
  Json suite = ok("create_eval_suite_version", {{"req", {{"label", "core quality"}, {"cases_json", "[2]"}}}});
  // Labels are compared with case, so "core quality" is a separate suite that starts again at 1.
  EXPECT_EQ(suite["version"], 1);

  // A failed gate combined with a deploy decision, which is the combination that must be refused.
  // The following steps then change or add one field at a time to get past each check.
  Json gate = {{"suite_version_id", suite["suite_version_id"]},
               {"baseline_model", "a"},
               {"candidate_model", "b"},
               {"report_json", "{}"},
               {"passed", false},
               {"decision", "deploy"}};
  EXPECT_EQ(error("create_quality_gate_report", {{"req", gate}}),
            "A failed quality gate cannot be approved for deployment");
  gate["decision"] = "Retrain";
  EXPECT_EQ(error("create_quality_gate_report", {{"req", gate}}), "Unsupported gate decision: Retrain");
  gate["decision"] = "retrain";
  // Works on a copy, so that gate keeps its valid suite id for the requests after it.
  Json unknown_suite = gate;
  unknown_suite["suite_version_id"] = "eval-suite-nope";
  EXPECT_EQ(error("create_quality_gate_report", {{"req", unknown_suite}}),
            "Eval suite version not found: Query returned no rows");
  // The suite is now valid, so the error moves on to the unknown experiment. Each lookup puts its
  // own words before the shared "Query returned no rows".
  gate["experiment_id"] = "experiment-nope";
  EXPECT_EQ(error("create_quality_gate_report", {{"req", gate}}),
            "Training experiment not found: Query returned no rows");
  EXPECT_EQ(count("quality_gate_reports"), 0);

  std::string id = experiment(approved_release());
  gate["experiment_id"] = id;
  Json report = ok("create_quality_gate_report", {{"req", gate}});
  EXPECT_EQ(report["passed"], false);
  auto events = ok("list_training_experiment_events", {{"experimentId", id}});
  ASSERT_EQ(events.size(), 2u);
  // The event points to the report by its id and leaves status null, since a gate decision does
  // not change the experiment's status; it is still planned below.
  EXPECT_EQ(events[0]["data_json"], report["report_id"]);
  EXPECT_EQ(events[0]["notes"], "Quality gate decision: retrain");
  EXPECT_TRUE(events[0]["status"].is_null());
  EXPECT_EQ(ok("list_training_experiments", Json::object())[0]["status"], "planned");
  // Without an experiment id the report is still stored, but there is no experiment to log it on,
  // so the event count stays at 2.
  gate.erase("experiment_id");
  ok("create_quality_gate_report", {{"req", gate}});
  EXPECT_EQ(ok("list_training_experiment_events", {{"experimentId", id}}).size(), 2u);
  // Two reports exist by now, so getting one back shows that a limit of 0 means 1 here as well.
  EXPECT_EQ(ok("list_quality_gate_reports", {{"limit", 0}}).size(), 1u);

  // Provides the run that the corrections refer to; without it the foreign key on run_id would
  // reject the valid ones too.
  exec("INSERT INTO runs (id, mode, status) VALUES (5, 'chat', 'succeeded')");
  Json correction = {
      {"eval_result_id", "r1"}, {"case_id", "c"}, {"run_id", 5}, {"prompt", "  "}, {"failed_response", "x"}};
  EXPECT_EQ(error("create_eval_correction", {{"req", correction}}),
            "Correction candidates require the original prompt and failed response");
  correction["prompt"] = "first";
  correction["notes"] = "n1";
  Json first = ok("create_eval_correction", {{"req", correction}});
  // Sends the same eval_result_id again with another prompt and no notes. The row keeps its id and
  // its first prompt, but the notes are overwritten, here with null.
  correction["prompt"] = "second";
  correction["notes"] = nullptr;
  Json second = ok("create_eval_correction", {{"req", correction}});
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["prompt"], "first");
  EXPECT_TRUE(second["notes"].is_null());
  EXPECT_EQ(second["status"], "pending");
  // The new eval_result_id makes this an insert instead of an update, and run 999 does not exist,
  // so the foreign key refuses it.
  correction["eval_result_id"] = "r2";
  correction["run_id"] = 999;
  EXPECT_EQ(error("create_eval_correction", {{"req", correction}}), "FOREIGN KEY constraint failed");
  // An argument the command does not know is ignored. The one row is the first correction, which
  // the second request updated in place.
  EXPECT_EQ(ok("list_eval_corrections", {{"ignored", 1}}).size(), 1u);
}

TEST_F(TrainingStore, AFailedEventInsertLeavesNeitherRowNorEvent) {
  // The trigger makes each event insert fail. As the event is written along with the main row,
  // this shows whether the two share a transaction: if they do, the main row has to vanish as
  // well.
  exec(
      "CREATE TRIGGER refuse_events BEFORE INSERT ON training_experiment_events "
      "BEGIN SELECT RAISE(ABORT, 'event refused'); END");
  const std::string release = approved_release();
  EXPECT_EQ(error("create_training_experiment", {{"req", experiment_request(release)}}), "event refused");
  EXPECT_EQ(count("training_experiments"), 0);

  // The experiment for the next checks must be created with its event, so the trigger is lifted
  // for that step and then put back.
  exec("DROP TRIGGER refuse_events");
  std::string id = experiment(release);
  exec(
      "CREATE TRIGGER refuse_events BEFORE INSERT ON training_experiment_events "
      "BEGIN SELECT RAISE(ABORT, 'event refused'); END");
  EXPECT_EQ(error("update_training_experiment", {{"experimentId", id}, {"req", {{"status", "cancelled"}}}}),
            "event refused");
  // By the time the event fails, packaging may already have written the manifest and the new
  // status. The row read next must show neither: it is still planned and has no manifest.
  EXPECT_EQ(error("prepare_training_package", {{"experimentId", id}}), "event refused");
  Json row = ok("list_training_experiments", Json::object())[0];
  EXPECT_EQ(row["status"], "planned");
  EXPECT_TRUE(row["manifest_json"].is_null());
  // Creating a suite works while the trigger is in place, because it writes no experiment event.
  Json suite = ok("create_eval_suite_version", {{"req", {{"label", "s"}, {"cases_json", "[1]"}}}});
  // The report names an experiment, so an event has to be written with it; that failure must take
  // the report back out as well.
  EXPECT_EQ(error("create_quality_gate_report", {{"req",
                                                  {{"suite_version_id", suite["suite_version_id"]},
                                                   {"experiment_id", id},
                                                   {"baseline_model", "a"},
                                                   {"candidate_model", "b"},
                                                   {"report_json", "{}"},
                                                   {"passed", true},
                                                   {"decision", "deploy"}}}}),
            "event refused");
  EXPECT_EQ(count("quality_gate_reports"), 0);
}

TEST(TrainingCommands, NeedAnOpenCapsule) {
  // These requests are sent with no capsule open. The second has an unsupported state key, yet the
  // answer is about the capsule, so that check comes before the key is looked at. The third lacks
  // req and gets an argument error instead, so arguments are decoded before the capsule is
  // checked.
  auto replies = testing::run_invoke({testing::request("list_eval_corrections"),
                                      testing::request("get_training_state", {{"stateKey", "nope"}}),
                                      testing::request("update_training_snapshot", {{"snapshotId", "x"}})});
  EXPECT_EQ(replies[0]["error"], "No open capsule");
  EXPECT_EQ(replies[1]["error"], "No open capsule");
  EXPECT_EQ(replies[2]["error"],
            "invalid args `req` for command `update_training_snapshot`: command update_training_snapshot missing "
            "required key req");
}

}  // namespace
}  // namespace qm
