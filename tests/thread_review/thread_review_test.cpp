/*
 * Runs review_thread_for_memory against a real capsule database and checks both the returned
 * counts and the proposals it stores. Each test builds a thread through the fixture, reviews it by
 * its id, then reads the rows back with proposals(). Together the tests cover the stored payload,
 * the counting of skipped messages, the limit of twelve, and the difference between an empty
 * thread and an unknown one.
 */
#include "thread_review/thread_review.h"

#include <gtest/gtest.h>

#include "memory/memory_proposals.h"
#include "support/capsule_db.h"
#include "support/memory_proposal_fixture.h"
#include "support/run_fixture.h"
#include "support/test_support.h"

namespace qm::thread_review {
namespace {

class ThreadReviewService : public ::testing::Test {
 protected:
  // Reverses the listing so that rows[0] is the first proposal filed, which lets tests match rows
  // to sentences and messages by position. A failed listing records a test failure and gives an
  // empty vector, so callers assert the size before they index.
  std::vector<memory::MemoryProposalRow> proposals() {
    memory::ListMemoryProposalsRequest all;
    all.limit = -1;
    auto rows = memory::list_memory_proposals(db_, all);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? std::vector<memory::MemoryProposalRow>(rows->rbegin(), rows->rend())
                     : std::vector<memory::MemoryProposalRow>{};
  }

  // A thread titled `title` holding the messages (role, content) in order.
  qm::testing::Conversation thread(const std::string& title,
                                   const std::vector<std::pair<std::string, std::string>>& messages) {
    auto chat = qm::testing::add_conversation(db_, 0, "Project", title);
    // Ids are collected in the order of `messages`, so message_ids[i] belongs to the i-th pair
    // passed in.
    for (const auto& [role, content] : messages)
      chat.message_ids.push_back(qm::testing::add_message(db_, chat.session_id, content, role));
    return chat;
  }

  // Must stay declared before db_: members are initialised in declaration order, and db_ is
  // created inside this directory. Every test gets a new fixture object and with it a new
  // database.
  qm::testing::TempDir dir_;
  std::filesystem::path db_ = qm::testing::make_capsule_db(dir_.path());
};

TEST_F(ThreadReviewService, FilesOnePendingProposalPerCandidate) {
  auto t = thread("Trip", {{"user", "Please always answer in English. I prefer short answers!"}});
  auto result = review_thread_for_memory(db_, t.thread_id);
  ASSERT_TRUE(result.ok()) << result.error();
  auto rows = proposals();
  ASSERT_EQ(rows.size(), 2u);
  // One message gave two candidates, yet skipped_count is 0: it does not drop below zero when
  // there are more proposals than messages. The proposal ids are taken from the stored rows, since
  // the database assigns them.
  EXPECT_EQ(json::dump_compact(to_json(*result)), "{\"created_count\":2,\"skipped_count\":0,\"proposal_ids\":[" +
                                                      std::to_string(rows[0].id) + "," + std::to_string(rows[1].id) +
                                                      "]}");

  const std::string m = std::to_string(t.message_ids[0]), th = std::to_string(t.thread_id),
                    p = std::to_string(t.project_id);
  EXPECT_EQ(rows[0].proposal_type, "saved_memory");
  EXPECT_EQ(rows[0].target_scope, "thread");
  EXPECT_FALSE(rows[0].source_run_id);
  EXPECT_EQ(rows[0].status, "pending");
  // Compares the whole stored text, so key order, spacing and number format are all part of what
  // is checked. Only the ids are spliced in, as they are known only at run time.
  EXPECT_EQ(rows[0].payload_json,
            R"({"evidence":{"message_id":)" + m + R"(,"quote":"Please always answer in English"},)" +
                R"("kind":"thread_memory_candidate","memory_item":{"confidence":0.66,)" +
                R"("key":"rule:please-always-answer-english","scope":"thread","scope_id":)" + th +
                R"(,"tags":["thread-review","deterministic-extract"],"type":"rule",)" +
                R"("value":"Please always answer in English"},)" +
                R"("requested_actions":["review_saved_memory_candidate","accept_reject_or_edit_before_apply"],)" +
                R"("source_message_id":)" + m + R"(,"source_role":"user","source_thread_id":)" + th +
                R"(,"target_id":)" + th + R"(,"target_name":"Trip","target_project_id":)" + p + "}");
  // The first row has already fixed the layout, so here only the fields that differ by candidate
  // are looked at. dump_compact keeps the quotes around a JSON string, hence the quotes in the
  // expected key.
  auto item = json::parse(rows[1].payload_json);
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(json::dump_compact((*item)["memory_item"]["key"]), R"("preference:prefer-short-answers")");
  EXPECT_EQ(json::dump_compact((*item)["memory_item"]["confidence"]), "0.72");

  // Filing a proposal also has to leave exactly one entry in its action history.
  auto actions = memory::list_memory_proposal_actions(db_, rows[0].id);
  ASSERT_TRUE(actions.ok());
  ASSERT_EQ(actions->size(), 1u);
  EXPECT_EQ(actions->front().action, "create");
}

// Of three messages only the first gives a candidate. The assistant's sentence has a matching
// phrase but the wrong role, and "ok" is too short, so 3 - 1 leaves 2 skipped.
TEST_F(ThreadReviewService, CountsMessagesOfEveryRoleInSkipped) {
  auto t = thread("Mixed", {{"user", "I will write the report tonight"},
                            {"assistant", "You should always sleep well"},
                            {"user", "ok"}});
  auto result = review_thread_for_memory(db_, t.thread_id);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->created_count, 1u);
  EXPECT_EQ(result->skipped_count, 2u);
}

// Each message holds one distinct sentence, so messages and candidates pair off one to one. The
// limit stops at 12, and the 8 messages beyond it count as skipped although they would have
// matched.
TEST_F(ThreadReviewService, TwentyMatchingSentencesGiveTwelveProposals) {
  std::vector<std::pair<std::string, std::string>> messages;
  for (int i = 0; i < 20; ++i) messages.push_back({"user", "We must rotate key number " + std::to_string(i)});
  auto t = thread("Keys", messages);
  auto result = review_thread_for_memory(db_, t.thread_id);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->created_count, 12u);
  EXPECT_EQ(result->skipped_count, 8u);
  auto rows = proposals();
  ASSERT_EQ(rows.size(), 12u);
  // Row i must point at message i, which shows that the earliest twelve messages are used and that
  // they are filed in thread order.
  for (size_t i = 0; i < rows.size(); ++i) {
    auto payload = json::parse(rows[i].payload_json);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ((*payload)["source_message_id"], t.message_ids[i]);
  }
}

TEST_F(ThreadReviewService, EmptyAndUnknownThreads) {
  auto empty = thread("Empty", {});
  // A thread that exists but has no messages is a success with zero counts, and proposal_ids is an
  // empty array rather than missing.
  auto result = review_thread_for_memory(db_, empty.thread_id);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(json::dump_compact(to_json(*result)), R"({"created_count":0,"skipped_count":0,"proposal_ids":[]})");

  // The database holds a single thread, so an id 100 higher matches none. This must be an error
  // and not an empty result; the row count below confirms that neither call stored anything.
  auto unknown = review_thread_for_memory(db_, empty.thread_id + 100);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Query returned no rows");
  EXPECT_EQ(qm::testing::count_rows(db_, "memory_proposals"), 0);
}

}  // namespace
}  // namespace qm::thread_review
