/*
 * Runs the memory proposal commands against an open capsule and checks both their replies and the
 * rows they leave. The first test creates two proposals, then reads them back through the list,
 * the actions and the actor counts, so its later numbers depend on those two creations. The second
 * fills a thread with SQL and lets the review derive proposals from its message.
 */
#include <gtest/gtest.h>

#include "support/command_fixture.h"

namespace qm {
namespace {

using json::Json;

class ProposalCommandsOnCapsule : public testing::OpenCapsuleTest {};

TEST_F(ProposalCommandsOnCapsule, CreateListAndAuditThroughTheCommands) {
  // The payload "abc" isn't JSON, yet it is accepted and comes back unchanged in the list below.
  Json first = ok("create_memory_proposal",
                  {{"req", {{"proposal_type", "summary"}, {"target_scope", "global"}, {"payload_json", "abc"}}}});
  // The array form gives the fields by position: proposal_type, source_run_id, target_scope,
  // payload_json.
  Json second = ok("create_memory_proposal", {{"req", Json::array({"saved_memory", nullptr, "thread", "{}"})}});
  ASSERT_TRUE(first.is_number_integer());
  ASSERT_TRUE(second.is_number_integer());

  // A null limit is accepted like an absent one, and the type filter leaves one of the two
  // proposals.
  Json listed = ok("list_memory_proposals", {{"req", {{"proposal_type", "summary"}, {"limit", nullptr}}}});
  ASSERT_EQ(listed.size(), 1u);
  Json row = listed[0];
  EXPECT_EQ(row["id"], first);
  std::vector<std::string> keys;
  for (auto& [k, v] : row.items()) keys.push_back(k);
  // Key order is part of the reply, so the keys are compared as a sequence and not as a set.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "proposal_type", "source_run_id", "target_scope", "payload_json",
                                            "status", "created_at", "reviewed_at"}));
  EXPECT_EQ(row["payload_json"], "abc");
  EXPECT_EQ(row["reviewed_at"], nullptr);

  Json actions = ok("list_memory_proposal_actions", {{"proposalId", second}});
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0]["data_json"],
            R"({"proposal_type":"saved_memory","source_run_id":null,"target_scope":"thread"})");
  EXPECT_EQ(ok("list_memory_proposal_actions", {{"proposalId", 999}}), Json::array());
  // Creating a proposal records one action by system, so two creations give a count of 2.
  EXPECT_EQ(json::dump_compact(ok("list_memory_proposal_actors")), R"([{"actor":"system","count":2}])");

  // No run 42 exists, so the foreign key refuses the row, and the count below must still be 2.
  EXPECT_EQ(error("create_memory_proposal", {{"req",
                                              {{"proposal_type", "summary"},
                                               {"source_run_id", 42},
                                               {"target_scope", "global"},
                                               {"payload_json", "{}"}}}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("memory_proposals"), 2);
}

TEST_F(ProposalCommandsOnCapsule, ReviewThreadForMemory) {
  // Rows go in from parent to child, project, thread, session, message, so that each foreign key
  // finds its target.
  exec(
      "INSERT INTO projects (id, name, created_at) VALUES (3, 'P', '2026-01-01T00:00:00+00:00');"
      "INSERT INTO threads (id, project_id, title, created_at) VALUES (8, 3, 'T', '2026-01-01T00:00:00+00:00');"
      "INSERT INTO sessions (id, thread_id, started_at) VALUES (1, 8, '2026-01-01T00:00:00+00:00');"
      "INSERT INTO messages (session_id, role, content, created_at) VALUES "
      "(1, 'user', 'Please always answer in English. I prefer short answers!', '2026-01-01T00:00:00+00:00');");
  Json result = ok("review_thread_for_memory", {{"threadId", 8}});
  // One message yields two proposals, one for each sentence: the first becomes a rule, the second
  // a preference. The keys below are lower case, joined with hyphens, and leave out words such as
  // "in" and "I".
  EXPECT_EQ(result["created_count"], 2);
  EXPECT_EQ(result["skipped_count"], 0);
  EXPECT_EQ(result["proposal_ids"].size(), 2u);
  EXPECT_EQ(column("SELECT json_extract(payload_json, '$.memory_item.key') FROM memory_proposals ORDER BY id"),
            Json::array({"rule:please-always-answer-english", "preference:prefer-short-answers"}));
  EXPECT_EQ(error("review_thread_for_memory", {{"threadId", 9}}), "Query returned no rows");
}

}  // namespace
}  // namespace qm
