/*
 * Sends proposal commands to the driver while no capsule is open and compares each reply with its
 * exact JSON text. Malformed arguments must be answered with an error about the argument, and
 * well-formed ones with "No open capsule", which shows that decoding has finished before the
 * capsule is looked for. Each entry pairs a request with the reply expected for it.
 */
#include <gtest/gtest.h>

#include "support/driver_exchanges.h"
#include "support/test_support.h"

namespace qm {
namespace {

using json::Json;

TEST(ProposalCommands, DecodingComesBeforeTheOpenCapsule) {
  // source_run_id is left out here and the request still decodes, so that field is optional. The
  // array form further down has to hold its place with a null.
  const Json create_req = {{"proposal_type", "summary"}, {"target_scope", "global"}, {"payload_json", "{}"}};
  // The key is matched exactly: proposal_id counts as a missing proposalId, and an unknown key
  // such as ignored is passed over.
  testing::expect_replies_with_no_capsule({
      {testing::request("create_memory_proposal"),
       R"({"error":"invalid args `req` for command `create_memory_proposal`: command create_memory_proposal missing required key req"})"},
      {testing::request("create_memory_proposal",
                        {{"req", {{"proposal_type", "summary"}, {"target_scope", "global"}}}}),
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
  });
}

}  // namespace
}  // namespace qm
