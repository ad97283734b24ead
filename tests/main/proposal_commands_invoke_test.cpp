/*
 * Sends ten requests in one run_invoke call, with no capsule opened, and compares each reply with
 * its exact compact text. The first four cannot be decoded and must name the bad argument. The
 * other six decode, so they get as far as the missing capsule. Since no capsule is open
 * throughout, an argument error in a reply shows that decoding ran first.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

TEST(ProposalCommands, DecodingComesBeforeTheOpenCapsule) {
  testing::TempDir data;
  const Json create_req = {{"proposal_type", "summary"}, {"target_scope", "global"}, {"payload_json", "{}"}};
  struct Case {
    std::string line;
    std::string reply;
  };
  // Argument names and types are matched strictly: 1.0 is refused as an i64 although its value is
  // whole, and proposal_id does not count as proposalId. An unknown key such as ignored does no
  // harm, and req may also be an array of its fields, with null in the place of one left out.
  const std::vector<Case> cases = {
      {testing::request("create_memory_proposal"),
       R"({"error":"invalid args `req` for command `create_memory_proposal`: command create_memory_proposal missing required key req"})"},
      {testing::request("create_memory_proposal", {{"req", {{"proposal_type", "summary"}, {"target_scope", "global"}}}}),
       R"({"error":"invalid args `req` for command `create_memory_proposal`: missing field `payload_json`"})"},
      {testing::request("review_thread_for_memory", {{"threadId", 1.0}}),
       R"({"error":"invalid args `threadId` for command `review_thread_for_memory`: invalid type: floating point `1.0`, expected i64"})"},
      {testing::request("list_memory_proposal_actions", {{"proposal_id", 1}}),
       R"({"error":"invalid args `proposalId` for command `list_memory_proposal_actions`: command list_memory_proposal_actions missing required key proposalId"})"},
      {testing::request("create_memory_proposal", {{"req", create_req}}), R"({"error":"No open capsule"})"},
      {testing::request("create_memory_proposal", {{"req", Json::array({"summary", nullptr, "global", "{}"})}}),
       R"({"error":"No open capsule"})"},
      {testing::request("list_memory_proposals", {{"req", Json::object()}}), R"({"error":"No open capsule"})"},
      {testing::request("list_memory_proposal_actions", {{"proposalId", 1}}), R"({"error":"No open capsule"})"},
      {testing::request("list_memory_proposal_actors", {{"ignored", true}}), R"({"error":"No open capsule"})"},
      {testing::request("review_thread_for_memory", {{"threadId", 1}}), R"({"error":"No open capsule"})"},
  };
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.line);
  auto replies = testing::run_invoke(lines, {{"XDG_DATA_HOME", data.path().string()}});
  // The sizes must agree before the loop, because replies are paired with cases by position.
  ASSERT_EQ(replies.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(json::dump_compact(replies[i]), cases[i].reply) << cases[i].line;
}

}  // namespace
}  // namespace qm
