/*
 * Pins down how scan_messages turns user messages into typed, keyed memory candidates, and how
 * candidate_payload_json writes one of them as JSON. Most tests go through scan_user, which wraps
 * a text in a single message; those about roles or the total limit build their own message lists.
 * The expected keys, values and confidences are spelled out in full, so a change to the phrases,
 * the trimming or the key rules shows up here. No database is involved.
 */
#include "thread_review/sentence_scan.h"

#include <gtest/gtest.h>

#include "core/unicode.h"

namespace qm::thread_review {
namespace {

// The id 7 and the role "user" are fixed here, and later checks on message_id, source_message_id
// and source_role rely on them.
std::vector<ThreadMemoryCandidate> scan_user(const std::string& content) {
  return scan_messages({repositories::MessageRow{7, "user", content, ""}});
}

// The full stop and the exclamation mark each end a sentence and are left out of its value. Keys
// leave out words under three bytes, so "in" and "I" are missing from them.
TEST(ThreadReviewScan, TwoSentenceExampleGivesRuleAndPreference) {
  auto found = scan_user("Please always answer in English. I prefer short answers!");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].type, "rule");
  EXPECT_EQ(found[0].key, "rule:please-always-answer-english");
  EXPECT_EQ(found[0].value, "Please always answer in English");
  EXPECT_EQ(found[0].quote, found[0].value);
  // An exact comparison of doubles: the scan has to yield the same value as the literal, not one
  // computed to be close to it.
  EXPECT_EQ(found[0].confidence, 0.66);
  EXPECT_EQ(found[1].type, "preference");
  EXPECT_EQ(found[1].key, "preference:prefer-short-answers");
  EXPECT_EQ(found[1].value, "I prefer short answers");
  EXPECT_EQ(found[1].confidence, 0.72);
  for (const auto& c : found) {
    EXPECT_EQ(c.role, "user");
    EXPECT_EQ(c.message_id, 7);
  }
}

TEST(ThreadReviewScan, SentenceCases) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::pair<std::string, std::string>> expected;  // type, key
  };
  const std::vector<Case> cases = {
      {"17 bytes after trimming is too short", "  i like green teas  ", {}},
      {"18 bytes is scanned", "i like green tease", {{"preference", "preference:like-green-tease"}}},
      {"preference class wins over rule",
       "I don't want you to never reply",
       {{"preference", "preference:dont-want-you-never-reply"}}},
      {"plain substring: nevertheless", "Nevertheless it looks fine to me", {{"rule", "rule:nevertheless-looks-fine"}}},
      {"plain substring: committee",
       "The committee meets on Tuesdays",
       {{"commitment", "commitment:the-committee-meets-tuesdays"}}},
      {"heuristic phrase keeps its blank",
       "Lunch works best at noon for us",
       {{"heuristic", "heuristic:lunch-works-best-noon-for"}}},
      {"no word of three bytes", "if i do it, so be it", {{"heuristic", "heuristic:thread-note"}}},
      {"typographic apostrophe matches nothing", "I don\u2019t care for that much", {}},
      {"no phrase at all", "The weather was lovely today", {}},
      {"line feeds read as blanks", "I prefer\nshort answers", {{"preference", "preference:prefer-short-answers"}}},
      {"same sentence twice, case aside",
       "I need more coffee now. i NEED more coffee now?",
       {{"preference", "preference:need-more-coffee-now"}}},
      {"consecutive delimiters give empty pieces",
       "...!?I will ship it on Friday!!",
       {{"commitment", "commitment:will-ship-friday"}}},
      {"only ASCII letters are lower-cased; Unicode letters and digits kept",
       "Always greet \u00dcBER-M\u00fcller at 9am",
       {{"rule", "rule:always-greet-\u00dcberm\u00fcller-9am"}}},
  };
  for (const auto& c : cases) {
    auto found = scan_user(c.content);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& f : found) got.emplace_back(f.type, f.key);
    // Order counts as well as content. EXPECT lets the remaining rows run after a mismatch, and
    // the row's name tells which one failed.
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The same sentence appears under four roles, so only the role can decide the result; "User" with
// a capital is not accepted.
TEST(ThreadReviewScan, OnlyExactUserRoleIsRead) {
  auto found = scan_messages({{1, "assistant", "You should always test", ""},
                              {2, "User", "You should always test", ""},
                              {3, "system", "You should always test", ""},
                              {4, "user", "You should always test", ""}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].message_id, 4);
}

TEST(ThreadReviewScan, LongSentenceIsCutAt360ScalarsAndKeyAtEightWords) {
  std::string sentence = "I prefer";
  while (unicode::scalar_count(sentence) < 400) sentence += " caf\u00e9s";
  auto found = scan_user(sentence + ".");
  ASSERT_EQ(found.size(), 1u);
  // 8 + 58 * 6 is 356, so the limit falls four scalars into the 59th word: the cut does not move
  // back to a word boundary.
  EXPECT_EQ(unicode::scalar_count(found[0].value), 360u);
  EXPECT_EQ(found[0].value, unicode::truncate_scalars(sentence, 360));
  EXPECT_EQ(found[0].key,
            "preference:prefer-caf\u00e9s-caf\u00e9s-caf\u00e9s-caf\u00e9s-caf\u00e9s-caf\u00e9s-caf\u00e9s");
}

// The first message supplies ten candidates and the second only two, so the limit spans the whole
// call rather than each message. The build numbers are too short to enter the keys, so candidates
// with equal keys but different sentences are all kept.
TEST(ThreadReviewScan, StopsAtTwelveCandidatesAcrossMessages) {
  std::string first, second;
  for (int i = 0; i < 10; ++i) first += "We always deploy build " + std::to_string(i) + ". ";
  for (int i = 10; i < 20; ++i) second += "We always deploy build " + std::to_string(i) + ". ";
  auto found = scan_messages({{1, "user", first, ""}, {2, "user", second, ""}});
  ASSERT_EQ(found.size(), 12u);
  EXPECT_EQ(found[0].value, "We always deploy build 0");
  EXPECT_EQ(found[11].value, "We always deploy build 11");
  EXPECT_EQ(found[11].message_id, 2);
}

TEST(ThreadReviewPayload, CompactWithKeysInByteOrderAndShortestConfidence) {
  // The second sentence has no closing delimiter; the end of the text ends it too.
  auto found = scan_user("Please always answer in English. We usually ship \"big\" builds when ready");
  ASSERT_EQ(found.size(), 2u);
  ReviewedThread thread{42, 5, "Trip \u00e0 Paris"};
  EXPECT_EQ(
      candidate_payload_json(found[0], thread),
      R"({"evidence":{"message_id":7,"quote":"Please always answer in English"},"kind":"thread_memory_candidate",)"
      R"("memory_item":{"confidence":0.66,"key":"rule:please-always-answer-english","scope":"thread",)"
      R"("scope_id":42,"tags":["thread-review","deterministic-extract"],"type":"rule",)"
      R"("value":"Please always answer in English"},)"
      R"("requested_actions":["review_saved_memory_candidate","accept_reject_or_edit_before_apply"],)"
      R"("source_message_id":7,"source_role":"user","source_thread_id":42,"target_id":42,)"
      "\"target_name\":\"Trip \u00e0 Paris\",\"target_project_id\":5}");
  std::string heuristic = candidate_payload_json(found[1], thread);
  EXPECT_NE(heuristic.find(R"("confidence":0.6,)"), std::string::npos) << heuristic;
  EXPECT_NE(heuristic.find(R"("quote":"We usually ship \"big\" builds when ready")"), std::string::npos) << heuristic;
}

}  // namespace
}  // namespace qm::thread_review
