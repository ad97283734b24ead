/*
 * Drives the index and retrieval commands through their JSON interface and checks the replies. One
 * test sends request lines with no capsule open, which separates decoding errors from the missing
 * capsule. The other starts from an open capsule seeded through its database handle, follows the
 * index from absent to built and then searches it. The order matters there: the first status has
 * to be read before anything builds the index.
 */
#include <gtest/gtest.h>

#include "support/command_fixture.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::testing {
namespace {

using json::Json;

// The first four requests decode and so reach the capsule check; the last two fail while `request`
// is decoded and never get that far.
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
  // The fourth request gives its fields by position in an array, and it has to decode just as the
  // keyed form does to get this reply.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(replies[i], Json::parse(R"({"error":"No open capsule"})")) << i;
  EXPECT_EQ(replies[4]["error"],
            "invalid args `request` for command `retrieve`: command retrieve missing required key request");
  // An explicit null is not the same as leaving top_k out: the third request omits the key and
  // decodes.
  EXPECT_EQ(replies[5]["error"], "invalid args `request` for command `retrieve`: invalid type: null, expected usize");
}

// The three commands on an open capsule whose messages were written straight into its database.
class IndexCommandsOnACapsule : public OpenCapsuleTest {
 protected:
  void SetUp() override {
    OpenCapsuleTest::SetUp();
    LibraryFixture lib(db_);
    int64_t s = lib.session(lib.thread(lib.project("Harbour"), "Ferries"));
    lib.message(s, "user", "ferry timetable for monday");
    lib.message(s, "assistant", "the ferry leaves at nine");
  }
};

TEST_F(IndexCommandsOnACapsule, StatusRebuildAndRetrieveReplyWithTheirRecords) {
  // Comparing the dumped text pins the order of the keys as well as their values.
  EXPECT_EQ(json::dump_compact(ok("get_index_status")),
            R"({"exists":false,"indexed_docs":0,"db_messages":2,"needs_rebuild":true,"last_rebuild_at":null})");
  EXPECT_TRUE(ok("rebuild_fulltext_index").is_null());
  Json status = ok("get_index_status");
  EXPECT_EQ(status["exists"], true);
  EXPECT_EQ(status["indexed_docs"], 2);
  EXPECT_EQ(status["needs_rebuild"], false);
  EXPECT_TRUE(status["last_rebuild_at"].is_string());

  // Only the assistant's message contains "nine", so exactly one hit is expected.
  Json hybrid = ok("retrieve", Json::parse(R"({"request":["nine", {}, "hybrid", 5]})"));
  ASSERT_EQ(hybrid["hits"].size(), 1u);
  const Json& hit = hybrid["hits"][0];
  std::vector<std::string> keys;
  for (auto it = hit.begin(); it != hit.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"message_id", "thread_id", "project_id", "project_name", "thread_title",
                                            "content", "created_at", "score", "source", "score_components"}));
  EXPECT_EQ(hit["content"], "the ferry leaves at nine");
  EXPECT_EQ(hit["project_name"], "Harbour");
  EXPECT_EQ(hit["source"], "message");
  // The fixture's messages are years old, so recency is small but not zero.
  EXPECT_EQ(hit["score_components"]["lexical_norm"], 1.0);
  EXPECT_EQ(hit["score_components"]["coverage"], 1.0);
  EXPECT_EQ(hybrid["used_mode"], "hybrid");
  EXPECT_EQ(json::dump_compact(hybrid["debug"]),
            R"({"requested_mode":"hybrid","fallback_applied":false,"fallback_reason":null,"candidate_pool_size":20,)"
            R"("blend_weights":{"lexical":0.65,"coverage":0.25,"recency":0.1,"blend_version":"hybrid_v1"}})");

  // Both seeded messages contain "ferry". An empty project_ids list does not narrow the search to
  // nothing, and without a requested mode the reply has null for debug and score components.
  Json lexical = ok("retrieve", Json::parse(R"({"request":{"query":"ferry","scope":{"project_ids":[]}}})"));
  EXPECT_EQ(lexical["hits"].size(), 2u);
  EXPECT_TRUE(lexical["debug"].is_null());
  EXPECT_TRUE(lexical["hits"][0]["score_components"].is_null());

  // Columns count from 1: "ferry" takes 1 to 5, the space is 6 and the open parenthesis is 7.
  EXPECT_EQ(error("retrieve", Json::parse(R"({"request":{"query":"ferry ("}})")),
            "Failed to parse query: missing \")\" for the \"(\" at column 7");
  EXPECT_EQ(error("retrieve", Json::parse(R"({"request":{"query":"ferry","top_k":0}})")),
            "Limit must be strictly greater than 0.");
}

}  // namespace
}  // namespace qm::testing
