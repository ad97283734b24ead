/*
 * Checks over the command driver that index and search requests are decoded before the open
 * capsule is looked for.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace qm::testing {
namespace {

using json::Json;

TEST(IndexCommands, DecodeFirstThenNeedAnOpenCapsule) {
  TempDir data;
  auto replies = run_invoke(
      {
          request("get_index_status"),
          request("rebuild_fulltext_index"),
          request("retrieve", Json::parse(R"({"request":{"query":"x"}})")),
          request("retrieve", Json::parse(R"({"request":["x", {}, "hybrid", 5]})")),
          request("retrieve"),
          request("retrieve", Json::parse(R"({"request":{"query":"x","top_k":null}})")),
      },
      {{"XDG_DATA_HOME", data.path().string()}});
  ASSERT_EQ(replies.size(), 6u);
  // The first four requests decode, including the record given as an array, so they get as far as
  // the missing capsule.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(replies[i], Json::parse(R"({"error":"No open capsule"})")) << i;
  EXPECT_EQ(replies[4]["error"], "invalid args `request` for command `retrieve`: command retrieve missing required key request");
  // Leaving top_k out is accepted above, but an explicit null is refused.
  EXPECT_EQ(replies[5]["error"], "invalid args `request` for command `retrieve`: invalid type: null, expected usize");
}

}  // namespace
}  // namespace qm::testing
