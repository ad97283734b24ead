// Searches with queries pasted, generated or typed to hurt: each is refused with a reason or
// answered, and a long paragraph is answered. (How long they take is the benchmark's to show.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/index/hit_ids.h"
#include "storage/index/index.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

class HostileQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int64_t s = lib.session(lib.thread(lib.project("Harbour"), "Ferries"));
    alpha = lib.message(s, "user", "alpha beta");
    gamma = lib.message(s, "user", "gamma delta, it's the well-known alpha");
    other = lib.message(s, "user", "nothing here");
  }

  Result<std::vector<FullTextHit>> search(const std::string& q) {
    return search_index_for_capsule_scoped(db, q, 50, std::nullopt, std::nullopt);
  }

  testing::TempDir dir;
  std::filesystem::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  int64_t alpha = 0, gamma = 0, other = 0;
};

// Nesting once overflowed the stack and took the process (and the window) with it.
TEST_F(HostileQueryTest, DeepNestingIsRefusedWithTheColumn) {
  const std::pair<std::string, std::string> cases[] = {
      {repeat("(", 6000) + "alpha" + repeat(")", 6000), "more than 32 nested parentheses at column 33"},
      {repeat("+(", 10000), "more than 32 nested parentheses at column 66"},
      {repeat("content:", 100000), "the query is 800000 bytes long; at most 32768 are allowed"},
  };
  for (const auto& [query, reason] : cases) {
    auto hits = search(query);
    ASSERT_FALSE(hits.ok());
    EXPECT_EQ(hits.error(), "Failed to parse query: " + reason);
  }
  EXPECT_THAT(ids(search(repeat("(", 32) + "beta" + repeat(")", 32))), ElementsAre(alpha));
}

// Repeats once multiplied the work (16,000 words took 13 s); now a repeated term counts once.
TEST_F(HostileQueryTest, RepeatsAnswerAsTheTermOnce) {
  auto once = search("alpha");
  ASSERT_TRUE(once.ok()) << once.error();
  for (const auto& query : {repeat("alpha ", 5000), repeat("alpha AND ", 3000) + "alpha", repeat("\"alpha\" ", 4000),
                            repeat("(alpha) OR ", 2000) + "alpha"}) {
    auto hits = search(query);
    ASSERT_TRUE(hits.ok()) << hits.error();
    ASSERT_EQ(hits->size(), once->size());
    for (size_t i = 0; i < hits->size(); ++i) {
      EXPECT_EQ((*hits)[i].message_id, (*once)[i].message_id);
      EXPECT_EQ((*hits)[i].score, (*once)[i].score);
    }
  }
  std::string required = "+alpha";
  for (int i = 0; i < 70; ++i) required += " w" + std::to_string(i);
  auto refused = search(required);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), StartsWith("Failed to parse query: the query has more than 64 different terms"));
}

// A NUL inside a word once ended the engine's string early ("unterminated string"): it separates
// words like any other control character, in plain words, phrases and fields alike.
TEST_F(HostileQueryTest, ANulInsideAWordSeparatesItsParts) {
  using namespace std::string_literals;
  for (const std::string& query :
       {"alpha\0beta"s, "\"alpha\0beta\""s, "content:alpha\0beta"s, "+alpha\0beta -gamma"s}) {
    EXPECT_THAT(ids(search(query)), ElementsAre(alpha)) << ::testing::PrintToString(query);
  }
}

// A pasted paragraph, apostrophes, hyphens and quotes included, is answered: as its words, the
// message that holds the most of them first.
TEST_F(HostileQueryTest, ALongPastedParagraphIsAnswered) {
  std::string paragraph;
  for (int i = 0; i < 300; ++i) {
    paragraph += "Sentence " + std::to_string(i) + " said \"nothing of note\" and it's a well-known fact. ";
  }
  paragraph += "Then gamma and delta came.";
  ASSERT_LT(paragraph.size(), 32u * 1024);
  EXPECT_THAT(ids(search(paragraph)), ElementsAre(gamma, other));
}

// Matching a phrase costs the engine about its words times the messages that hold the rarest of
// them. Far past what one search may take, a query with operators is refused with the reason and
// pasted text is answered as its words; below it the phrase is matched.
TEST_F(HostileQueryTest, PhrasesTooCostlyToMatchAreRefusedOrAnsweredAsWords) {
  ASSERT_TRUE(lib.conn().exec("BEGIN").ok());
  int64_t s = lib.session(lib.thread(lib.project("Echo"), "Echo"));
  int64_t last = 0;
  for (int i = 0; i < 600; ++i) last = lib.message(s, "user", "alpha beta " + std::to_string(i));
  ASSERT_TRUE(lib.conn().exec("COMMIT").ok());
  // 2,000 words; "beta" stands in 601 messages.
  const std::string phrase = "\"" + repeat("alpha beta ", 1000) + "\"";

  auto refused = search("+" + phrase + " gamma");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Failed to parse query: the phrases of the query are too long or their words too common to match in one "
            "search: about 1202000 steps, at most 1000000");
  auto pasted = search(phrase);
  ASSERT_TRUE(pasted.ok()) << pasted.error();
  EXPECT_EQ(pasted->size(), 50u);
  EXPECT_THAT(ids(search("+" + phrase.substr(0, 800 * 11) + "\" gamma")), ElementsAre());
  EXPECT_THAT(ids(search("+\"beta 599\" gamma")), ElementsAre(last));
}

}  // namespace
}  // namespace qm::storage::index
