// Memory health, explainability statistics and influence judgments.
#include <gtest/gtest.h>

#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

// Both helpers write rows by plain SQL rather than through the commands, so a test can set up
// states such as several active items under one key and scope, which creating through the command
// would resolve at once.
class MemoryInsights : public testing::OpenCapsuleTest {
 protected:
  // The value is spliced in as an SQL expression, so callers bring their own quotes and can build
  // text with char(31). The times argument is either empty or must begin with a comma and hold two
  // quoted values, for created_at and updated_at.
  void item(const std::string& key, const std::string& value, const std::string& status = "active",
            const std::string& scope = "global", const std::string& times = "") {
    exec("INSERT INTO saved_memory_items (type, scope, key, value, status" +
         std::string(times.empty() ? "" : ", created_at, updated_at") + ") VALUES ('rule', '" + scope + "', '" + key +
         "', " + value + ", '" + status + "'" + times + ")");
  }
  // The creation time is the text 'run-<id>' instead of a date, so a result that reports a time
  // also tells which run it came from.
  void run(int64_t id, const std::string& request_json) {
    exec("INSERT INTO runs (id, mode, status, request_json, created_at) VALUES (" + std::to_string(id) +
         ", 'chat', 'succeeded', '" + request_json + "', 'run-" + std::to_string(id) + "')");
  }
};

TEST_F(MemoryInsights, HealthOfAnEmptyCapsule) {
  EXPECT_EQ(
      json::dump_compact(ok("get_memory_health", {{"ignored", true}})),
      R"({"active_count":0,"deprecated_count":0,"pending_proposal_count":0,"old_unconfirmed_count":0,"conflict_count":0,"conflicts":[]})");
}

TEST_F(MemoryInsights, HealthCountsAndConflictGroups) {
  // Ids follow insertion order, 1 to 8. Items 1 to 3 conflict because they are active, share key
  // and scope, and differ in value. Item 4 is deprecated, "Tone" is another key by case, and the
  // two "same" items agree on their value, so none of these joins or forms a group.
  item("tone", "'a'");
  item("tone", "'a'");
  item("tone", "'b' || char(31) || 'c,d'");
  item("tone", "'zzz'", "deprecated");
  item("Tone", "'x'");
  item("same", "'v'");
  item("same", "'v'");
  item("old", "'v'", "active", "global", ", '2020-01-01T00:00:00.000Z', '2020-01-01T00:00:00.000Z'");
  exec(
      "INSERT INTO memory_proposals (proposal_type, target_scope, payload_json, status) VALUES ('s', 'g', '{}', "
      "'pending'), "
      "('s', 'g', '{}', 'accepted')");
  Json health = ok("get_memory_health");
  EXPECT_EQ(health["active_count"], 7);
  EXPECT_EQ(health["deprecated_count"], 1);
  EXPECT_EQ(health["pending_proposal_count"], 1);
  EXPECT_EQ(health["old_unconfirmed_count"], 1);
  ASSERT_EQ(health["conflict_count"], 1);
  // Values line up with item_ids and keep the duplicate "a". The third value holds both char(31)
  // and a comma and must come back as one entry, so splitting joined text on either character
  // would break this.
  Json group = health["conflicts"][0];
  EXPECT_EQ(json::dump_compact(group),
            "{\"key\":\"tone\",\"scope\":\"global\",\"scope_id\":null,\"item_ids\":[1,2,3],\"values\":[\"a\",\"a\","
            "\"b\\u001fc,d\"]}");
}

TEST_F(MemoryInsights, ExplainabilityCountsFromStoredTraces) {
  item("a", "'1'");
  item("b", "'2'", "deprecated");
  item("c", "'3'");
  // Trace entries are counted, not runs: item 1 appears twice here and once in run 9, giving 3
  // considered. An entry without a decision counts as excluded, which with run 9 makes 2. The
  // string id "3" does not reach item 3, and id 99 has no item and so gets no row.
  run(5,
      R"({"saved_memory":{"activation_trace":[{"id":1,"decision":"selected_truncated","estimated_chars":120},{"id":2,"decision":"suppressed"},{"id":1},{"id":"3","decision":"selected"},{"id":99,"decision":"selected"}]}})");
  run(9, R"({"saved_memory":{"activation_trace":[{"id":1,"decision":"excluded","estimated_chars":7}]}})");
  // Runs 10 and 11 contain the words activation_trace but no usable trace, one as valid JSON and
  // one as broken text. Neither may fail the statistics or add to them.
  run(10, R"({"note":"activation_trace","saved_memory":{}})");
  run(11, R"(not json "activation_trace")");
  run(12, R"({"provenance":{"parent_run_id":5,"removed_memory":{"id":1}}})");
  run(13, R"({"provenance":{"parent_run_id":5,"removed_memory":null}})");
  ok("create_memory_influence_assessment",
     {{"req", {{"memory_id", 1}, {"original_run_id", 5}, {"ablation_run_id", 12}, {"judgment", "helpful"}}}});
  // The request may also be an array read by position. Its memory id is null, so this harmful
  // judgment is not counted for item 1, whose harmful_count stays 0.
  ok("create_memory_influence_assessment", {{"req", Json::array({nullptr, 5, 13, "harmful", "all memory"})}});
  Json stats = ok("get_memory_explainability_stats");
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(
      json::dump_compact(stats[0]),
      R"({"memory_id":1,"considered_count":3,"selected_count":1,"excluded_count":2,"suppressed_count":0,"selected_chars":120,"last_considered_at":"run-9","helpful_count":1,"harmful_count":0,"irrelevant_count":0,"unclear_count":0})");
  EXPECT_EQ(stats[1]["suppressed_count"], 1);
  EXPECT_EQ(stats[2]["considered_count"], 0);
  EXPECT_TRUE(stats[2]["last_considered_at"].is_null());
}

TEST_F(MemoryInsights, InfluenceAssessmentRefusals) {
  item("a", "'1'");
  item("b", "'2'");
  run(5, "{}");
  run(12, R"({"provenance":{"parent_run_id":5,"removed_memory":{"id":1}}})");
  run(13, R"({"provenance":{"parent_run_id":5,"removed_memory":null}})");
  run(14, R"({"provenance":{"parent_run_id":6}})");
  // The original run is fixed at 5, so the cases vary just the memory, the ablation run and the
  // judgment.
  auto judge = [&](Json memory_id, int64_t ablation, const std::string& judgment) {
    auto reply = call(
        "create_memory_influence_assessment",
        {{"req",
          {{"memory_id", memory_id}, {"original_run_id", 5}, {"ablation_run_id", ablation}, {"judgment", judgment}}}});
    return reply.ok ? std::string("ok") : reply.error;
  };
  EXPECT_EQ(judge(1, 12, "Helpful"), "Unsupported memory influence judgment: Helpful");
  EXPECT_EQ(judge(1, 77, "helpful"), "Query returned no rows");
  EXPECT_EQ(judge(1, 5, "helpful"), "Ablation run has no provenance record");
  EXPECT_EQ(judge(1, 14, "helpful"), "Ablation run does not belong to the original run");
  // Run 12 removed memory 1, so it cannot judge memory 2. Run 13 records a null removal, which
  // matches a null memory id and not memory 1.
  EXPECT_EQ(judge(2, 12, "helpful"), "Ablation provenance does not match the assessed memory");
  EXPECT_EQ(judge(1, 13, "helpful"), "Ablation provenance does not match the assessed memory");
  EXPECT_EQ(count("memory_influence_assessments"), 0);
  EXPECT_EQ(judge(1, 12, "unclear"), "ok");
  // The judgment is not part of what makes a comparison unique, so a second opinion on the same
  // memory and runs is refused. With a null memory id the repeat is accepted.
  EXPECT_EQ(judge(1, 12, "helpful"), "This memory comparison already has an assessment");
  EXPECT_EQ(judge(nullptr, 13, "helpful"), "ok");
  EXPECT_EQ(judge(nullptr, 13, "helpful"), "ok");
}

}  // namespace
}  // namespace qm
