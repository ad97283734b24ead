/*
 * Runs queries through the capsule search and checks which messages come back, in what order and
 * with what score. One fixture holds six handwritten messages, few enough to read the expected ids
 * off their texts; the other holds 450 generated ones, too many for that, so a reference engine
 * works out the expected list from the same index. That reference comes either from ranking inside
 * the engine's own query or from adding up phrase scores over the engine's matches. Scores are
 * compared as exact floats, so both sides have to add the same terms in the same order. The last
 * test needs no engine and computes one score by hand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "storage/index/file/index_file.h"
#include "storage/index/hit_ids.h"
#include "storage/index/index.h"
#include "storage/index/index_contents.h"
#include "storage/index/query/query_compile.h"
#include "storage/index/reference_engine.h"
#include "storage/index/search/ranking.h"
#include "storage/index/search/search.h"
#include "storage/index/search/word_search.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using Ids = std::optional<std::vector<int64_t>>;

// Two projects with two threads each:
//   Harbour (p1): Ferries (t1): m1 "quick brown fox", m2 "brown bread"
//                 Tides   (t2): m3 "fox quick"
//   Orchard (p2): Apples  (t3): m4 "quick apples", m5 "pears and plums"
//                 Ferries (t4): m6 "fox at night"
class SearchTest : public ::testing::Test {
 protected:
  // No index is built here: the tests search straight after these inserts and expect to find them.
  // A change to a text or a title changes the expected ids of many tests below, since they are
  // read off this data.
  void SetUp() override {
    p1 = lib.project("Harbour Office");
    p2 = lib.project("Orchard");
    t1 = lib.thread(p1, "Ferries");
    t2 = lib.thread(p1, "Tides");
    t3 = lib.thread(p2, "Apples");
    t4 = lib.thread(p2, "Ferries");
    // One session for each thread, so m1 and m2 share a session and the other messages follow
    // their thread alone.
    int64_t s1 = lib.session(t1), s2 = lib.session(t2), s3 = lib.session(t3), s4 = lib.session(t4);
    m1 = lib.message(s1, "user", "quick brown fox");
    m2 = lib.message(s1, "assistant", "brown bread");
    m3 = lib.message(s2, "user", "fox quick");
    m4 = lib.message(s3, "user", "quick apples");
    m5 = lib.message(s3, "user", "pears and plums");
    m6 = lib.message(s4, "user", "fox at night");
  }

  // Without lists the search covers the whole capsule, and the limit of 50 lies far above the six
  // messages, so a missing id is never the limit's doing.
  Result<std::vector<FullTextHit>> search(const std::string& q, Ids projects = std::nullopt, Ids threads = std::nullopt,
                                          uint64_t limit = 50) {
    return search_index_for_capsule_scoped(db, q, limit, projects, threads);
  }

  // Members are built in this order and destroyed in reverse: the database needs the directory,
  // the library needs the database, and the library is gone before the directory is.
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  int64_t p1, p2, t1, t2, t3, t4, m1, m2, m3, m4, m5, m6;
};

TEST_F(SearchTest, WordsAreJoinedByOrAndMoreMatchesScoreHigher) {
  // m1 holds both words, m2 only "brown", m3 and m6 only "fox"; one word is enough for a hit.
  EXPECT_THAT(ids(search("brown fox")), UnorderedElementsAre(m1, m2, m3, m6));
  auto hits = search("bread brown");
  // m2 holds both words and m1 only "brown", so here the order is checked and not just the set.
  EXPECT_THAT(ids(hits), ElementsAre(m2, m1));
  EXPECT_GT((*hits)[0].score, (*hits)[1].score);
}

TEST_F(SearchTest, HitsCarryTheStoredFields) {
  auto hits = search("bread");
  ASSERT_TRUE(hits.ok()) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  // This refers into the result, which has to stay alive and unchanged while the fields are read.
  const FullTextHit& h = hits->front();
  EXPECT_EQ(h.message_id, m2);
  EXPECT_EQ(h.thread_id, t1);
  EXPECT_EQ(h.project_id, p1);
  EXPECT_EQ(h.project_name, "Harbour Office");
  EXPECT_EQ(h.thread_title, "Ferries");
  EXPECT_EQ(h.content, "brown bread");
  EXPECT_EQ(h.created_at, testing::kFixtureTime);
  EXPECT_GT(h.score, 0.0f);
}

TEST_F(SearchTest, ProjectNamesAndThreadTitlesAreSearchedToo) {
  // "office" is only in a project name, "tides" only in a thread title.
  EXPECT_THAT(ids(search("office")), UnorderedElementsAre(m1, m2, m3));
  // m3 says nothing of tides; it is found through the title of its thread t2.
  EXPECT_THAT(ids(search("tides")), ElementsAre(m3));
  // Both projects have a thread of this title, so the hits cross projects: m1 and m2 from t1, m6
  // from t4.
  EXPECT_THAT(ids(search("thread_title:ferries")), UnorderedElementsAre(m1, m2, m6));
  // The word stands only in titles, and a field prefix keeps the search from looking there.
  EXPECT_THAT(ids(search("content:ferries")), ElementsAre());
  // The prefix holds for the whole group, whose words are still joined by OR: "harbour" brings m1
  // to m3, "orchard" m4 to m6.
  EXPECT_THAT(ids(search("project_name:(orchard harbour)")), UnorderedElementsAre(m1, m2, m3, m4, m5, m6));
}

TEST_F(SearchTest, PhrasesKeepWordOrder) {
  EXPECT_THAT(ids(search("\"quick brown\"")), ElementsAre(m1));
  EXPECT_THAT(ids(search("\"fox quick\"")), ElementsAre(m3));
  // A hyphenated word acts as the phrase "quick brown". Taken as two loose words it would also
  // find m2, m3 and m4.
  EXPECT_THAT(ids(search("quick-brown")), ElementsAre(m1));
}

TEST_F(SearchTest, BooleanOperators) {
  EXPECT_THAT(ids(search("quick AND fox")), UnorderedElementsAre(m1, m3));
  // "quick" is in m1, m3 and m4; the first two also hold "fox" and drop out.
  EXPECT_THAT(ids(search("quick -fox")), ElementsAre(m4));
  // m1 and m6 hold "fox" too, but both sit in threads titled "Ferries"; an exclusion can be
  // limited to a field.
  EXPECT_THAT(ids(search("fox NOT thread_title:ferries")), ElementsAre(m3));
  // A required word turns the others optional: m2 holds only "brown" and is no longer a hit, as it
  // was for "brown fox".
  EXPECT_THAT(ids(search("+fox brown")), UnorderedElementsAre(m1, m3, m6));
  EXPECT_EQ(ids(search("+fox brown")).front(), m1);  // the optional word still scores
  // The group finds m5 by "pears" and m2 by "bread"; "plums" then removes m5.
  EXPECT_THAT(ids(search("(pears OR bread) AND NOT plums")), ElementsAre(m2));
  // An exclusion alone has nothing to subtract from, so it finds nothing, not the three messages
  // without "fox".
  EXPECT_THAT(ids(search("-fox")), ElementsAre());
}

TEST_F(SearchTest, ScopeIsTheUnionOfProjectsAndThreads) {
  EXPECT_THAT(ids(search("quick fox", Ids(std::vector<int64_t>{p1}))), UnorderedElementsAre(m1, m3));
  EXPECT_THAT(ids(search("quick fox", std::nullopt, Ids(std::vector<int64_t>{t4}))), ElementsAre(m6));
  // A message passes if its project or its thread is listed. Were both demanded, nothing would be
  // left, as t4 is not in p1.
  EXPECT_THAT(ids(search("quick fox", Ids(std::vector<int64_t>{p1}), Ids(std::vector<int64_t>{t4}))),
              UnorderedElementsAre(m1, m3, m6));
  // t4 lies inside p2, so m6 qualifies twice and must still be listed once.
  EXPECT_THAT(ids(search("quick fox", Ids(std::vector<int64_t>{p2}), Ids(std::vector<int64_t>{t4}))),
              UnorderedElementsAre(m4, m6));
  // Empty lists restrict nothing.
  EXPECT_EQ(ids(search("quick fox", Ids(std::vector<int64_t>{}), Ids(std::vector<int64_t>{}))),
            ids(search("quick fox")));
  // An id that no project has still restricts the search, to nothing; it is not dropped like an
  // empty list.
  EXPECT_THAT(ids(search("quick fox", Ids(std::vector<int64_t>{9999}))), ElementsAre());
}

TEST_F(SearchTest, ScopeClausesAddToTheScore) {
  auto plain = search("bread");
  auto scoped = search("bread", Ids(std::vector<int64_t>{p1}));
  ASSERT_TRUE(plain.ok() && scoped.ok());
  // The scope is matched as a further clause and adds its own share to the score. Scores of
  // searches with different scopes therefore can't be compared with each other.
  EXPECT_GT(scoped->front().score, plain->front().score);
  // Whichever way the query runs.
  auto phrase = search("\"brown bread\"", Ids(std::vector<int64_t>{p1}));
  ASSERT_TRUE(phrase.ok());
  EXPECT_GT(phrase->front().score, search("\"brown bread\"")->front().score);
}

TEST_F(SearchTest, LimitsAreCheckedAndBounded) {
  auto zero = search("fox", std::nullopt, std::nullopt, 0);
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error(), "Limit must be strictly greater than 0.");
  EXPECT_EQ(ids(search("fox", std::nullopt, std::nullopt, 1)).size(), 1u);
  // The largest limit must not overflow or be taken as a size to fill: the three messages with
  // "fox" come back. The next line asks the same of a query with an operator.
  EXPECT_EQ(ids(search("fox", std::nullopt, std::nullopt, UINT64_MAX)).size(), 3u);
  EXPECT_EQ(ids(search("fox AND quick", std::nullopt, std::nullopt, UINT64_MAX)).size(), 2u);
}

TEST_F(SearchTest, QueriesThatDoNotParseSearchNothing) {
  auto hits = search("fox (quick");
  ASSERT_FALSE(hits.ok());
  // Columns count from 1: "fox" takes 1 to 3, the blank 4 and the open parenthesis 5.
  EXPECT_EQ(hits.error(), "Failed to parse query: missing \")\" for the \"(\" at column 5");
  // Punctuation alone leaves no word to look for and gives an empty list.
  EXPECT_THAT(ids(search("?!")), ElementsAre());
}

TEST_F(SearchTest, RenamesShowOnlyAfterTheNextRebuild) {
  // This first rebuild puts the old name into the index, so the searches after the update show
  // what the index kept and not what the table now says.
  ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  ASSERT_TRUE(lib.conn().execute("UPDATE projects SET name = 'Lighthouse' WHERE id = ?1", p1).ok());
  EXPECT_EQ(search("bread")->front().project_name, "Harbour Office");
  EXPECT_THAT(ids(search("lighthouse")), ElementsAre());
  ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  EXPECT_EQ(search("bread")->front().project_name, "Lighthouse");
}

// A corpus of Zipf-distributed words, to hold our bounded search of plain words against the
// engine's matching of the same expression ranked by our ranking function.
class RankingParityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed gives the same corpus on each run with one standard library. The
    // distributions may draw differently in another library, so no test here expects particular
    // ids or texts.
    std::mt19937 rng(7);
    std::vector<double> weights;
    // The weight falls with the position in the list: 1, 1/2, 1/3 and so on to 1/30. "the" is
    // drawn about 30 times as often as "zebra", which gives the ranking both very common and rare
    // words.
    for (size_t i = 0; i < kWords.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
    std::discrete_distribution<size_t> word(weights.begin(), weights.end());
    std::uniform_int_distribution<int> length(3, 40);
    // One transaction around all inserts spares a commit for each of the 450 messages (3 projects,
    // 6 threads each, 25 messages each).
    ASSERT_TRUE(lib.conn().exec("BEGIN").ok());
    for (int p = 0; p < 3; ++p) {
      // Picks words 3, 8 and 13, so the projects are "do project", "is project" and "server
      // project". Queries below with project_name rely on these words, so reordering kWords
      // changes what they find.
      projects.push_back(lib.project(kWords[static_cast<size_t>(p) * 5 + 3] + " project"));
      for (int t = 0; t < 6; ++t) {
        threads.push_back(lib.thread(projects.back(), kWords[word(rng)] + " " + kWords[word(rng)]));
        int64_t s = lib.session(threads.back());
        for (int m = 0; m < 25; ++m) {
          std::string text;
          // The countdown puts a full stop after the words where 14, 7 and so on are left, so
          // phrases also meet punctuation between their words.
          for (int n = length(rng); n > 0; --n) text += kWords[word(rng)] + (n % 7 == 0 ? ". " : " ");
          lib.message(s, "user", text);
        }
      }
    }
    ASSERT_TRUE(lib.conn().exec("COMMIT").ok());
    ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  }

  // The engine's matching of an expression ranked by our ranking function (the phrases the mask
  // names score; by default all), best first, ties by document order.
  std::vector<std::pair<int64_t, float>> engine_ranking(const std::string& expression, size_t limit,
                                                        const std::string& mask = std::string(64, '1')) {
    auto index = open_index_file(index_dir_for(db));
    EXPECT_TRUE(index.ok());
    DocTable docs;
    EXPECT_TRUE(docs.load(*index).ok());
    EXPECT_TRUE(docs.read_all_ids(*index).ok());
    sqlite::Connection engine = testing_support::reference_engine(db);
    // The ranking function keeps a pointer to docs, so docs has to be loaded before the query and
    // outlive it. It is declared before the engine and thus destroyed after it.
    EXPECT_TRUE(testing_support::register_ranking_function(engine, &docs).ok());
    auto rows = engine.query(
        "SELECT rowid, qm_rank(docs, ?2) FROM docs WHERE docs MATCH ?1",
        [](const sqlite::Statement& s) {
          // The score becomes a float before the sort, as hits carry floats. Two scores that
          // differ only beyond that precision are then a tie, settled by the lower id.
          return std::pair<int64_t, float>(s.get_int64(0), static_cast<float>(s.get_double(1)));
        },
        expression, mask);
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::sort(rows->begin(), rows->end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // Cut only after sorting, so that of several messages tied at the limit the ones with the
    // lowest ids remain.
    if (rows->size() > limit) rows->resize(limit);
    return *rows;
  }

  // The engine's matches of a compiled query, each scored by the query's scoring phrases in their
  // order: a phrase's frequency and message count as the engine finds them for the phrase alone.
  std::vector<std::pair<int64_t, float>> engine_reference(const CompiledQuery& query, size_t limit) {
    testing_support::EngineMatches matches(db);
    const DocTable& docs = matches.docs;
    auto rows_of = [&](const std::string& expression) { return matches.of(expression); };
    std::map<int64_t, double> scores;
    // Each match starts at zero, so a message that matches without holding a scoring phrase still
    // appears in the list.
    for (const auto& [id, instances] : rows_of(testing_support::match_expression(query))) scores[id] = 0.0;
    for (const auto& phrase : query.phrases) {
      if (!phrase.scoring) continue;
      const auto rows = rows_of(testing_support::match_expression(phrase));
      // The count covers all messages that hold the phrase, matched or not, in scope or not.
      // Counting only the matches would make the phrase look rarer and raise its weight.
      const double idf = bm25_idf(docs.live(), static_cast<int64_t>(rows.size()));
      for (const auto& [id, frequency] : rows) {
        // Messages that hold the phrase but don't match the query are passed over: for "+deploy
        // app", one with only "app". Without the check the map would add them as hits.
        if (scores.count(id)) scores[id] += bm25_term(idf, static_cast<double>(frequency), docs.norm(*docs.doc_of(id)));
      }
    }
    std::vector<std::pair<int64_t, float>> out;
    // Sums are kept in double and narrowed once at the end; rounding after each phrase could shift
    // the last digit and break the exact comparison.
    for (const auto& [id, score] : scores) out.emplace_back(id, static_cast<float>(score));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (out.size() > limit) out.resize(limit);
    return out;
  }

  // A word typed twice counts once.
  static std::string or_expression(const std::vector<std::string>& words, const std::vector<std::string>& scope) {
    std::string e;
    std::set<std::string> seen;
    for (const auto& w : words) {
      // Words {"deploy", "deploy", "app"} give two clauses, not three. Each names the three text
      // fields, so a word never matches the scope column by accident.
      if (seen.insert(w).second)
        e += (e.empty() ? "" : " OR ") + std::string("{project_name thread_title content} : \"") + w + "\"";
    }
    if (scope.empty()) return e;
    std::string s;
    for (const auto& t : scope) s += (s.empty() ? "" : " OR ") + std::string("scope : \"") + t + "\"";
    // The parentheses matter, since AND binds tighter than OR: without them only the last word
    // would be tied to the scope.
    return "(" + e + ") AND (" + s + ")";
  }

  // The order is part of the data: it sets how common each word is and which words name the
  // projects.
  const std::vector<std::string> kWords = {"the",   "to",      "how",   "do",      "i",        "deploy",
                                           "app",   "what",    "is",    "best",    "way",      "use",
                                           "this",  "server",  "error", "cluster", "rollback", "cache",
                                           "token", "staging", "build", "script",  "queue",    "lambda",
                                           "rust",  "python",  "fox",   "harbour", "lantern",  "zebra"};
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  std::vector<int64_t> projects, threads;
};

TEST_F(RankingParityTest, PlainWordsRankExactlyAsTheEngine) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<size_t> pick(0, kWords.size() - 1), count(1, 7);
  // Chosen cases: ordinary questions, one very common word, two rare ones, a repeated word, and a
  // word that no message holds beside one that some do.
  const std::vector<std::vector<std::string>> fixed = {{"how", "do", "i", "deploy", "the", "app"},
                                                       {"what", "is", "the", "best", "way", "to", "use", "this"},
                                                       {"the"},
                                                       {"zebra", "lantern"},
                                                       {"deploy", "deploy", "app"},
                                                       {"nonexistent", "fox"}};
  std::vector<std::vector<std::string>> queries = fixed;
  for (int i = 0; i < 40; ++i) {
    std::vector<std::string> q;
    for (size_t n = count(rng); n > 0; --n) q.push_back(kWords[pick(rng)]);
    queries.push_back(q);
  }
  // Searched in one window of documents, and in many small ones.
  auto search = [&](const std::string& text, size_t limit, const Ids& project_ids, const Ids& thread_ids,
                    uint32_t window) {
    // Window 0 stands for the public entry point with its own defaults; any other value goes to
    // the inner search directly, which takes the window as an option.
    if (window == 0) return search_index_for_capsule_scoped(db, text, limit, project_ids, thread_ids);
    auto session = open_index_for(db);
    return search_scoped(*session, text, limit, project_ids, thread_ids, WordSearchOptions{window});
  };
  // With 37 documents to a window the 450 messages span many windows, so hits and scores have to
  // carry over from one to the next.
  for (uint32_t window : {0u, 37u}) {
    for (const auto& words : queries) {
      std::string text;
      for (const auto& w : words) text += w + " ";
      // 1 and 5 cut the list where ties and near ties show; 1000 exceeds the corpus, so the full
      // ranking is compared.
      for (size_t limit : {1, 5, 50, 1000}) {
        for (int scoped = 0; scoped < 3; ++scoped) {
          Ids project_ids = scoped == 1   ? Ids(std::vector<int64_t>{projects[1]})
                            : scoped == 2 ? Ids(std::vector<int64_t>{projects[0]})
                                          : std::nullopt;
          // Threads 9 and 10 belong to projects[1], as each project has six. The third scope thus
          // joins one project with threads of another.
          Ids thread_ids = scoped == 2 ? Ids(std::vector<int64_t>{threads[9], threads[10]}) : std::nullopt;
          std::vector<std::string> scope;
          // The index marks a project's messages with "p" and its id and a thread's with "t" and
          // its id. Each scope above lists one project at most, so the first is enough.
          if (project_ids) scope.push_back("p" + std::to_string(project_ids->front()));
          if (thread_ids) {
            for (int64_t t : *thread_ids) scope.push_back("t" + std::to_string(t));
          }
          auto expected = engine_ranking(or_expression(words, scope), limit);
          auto hits = search(text, limit, project_ids, thread_ids, window);
          ASSERT_TRUE(hits.ok()) << hits.error();
          std::vector<std::pair<int64_t, float>> got;
          for (const auto& h : *hits) got.emplace_back(h.message_id, h.score);
          ASSERT_EQ(got, expected) << text << " limit " << limit << " scope " << scoped << " window " << window;
        }
      }
    }
  }
}

TEST_F(RankingParityTest, OtherQueriesRankAsTheEngine) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"deploy the\" app",
       "{project_name thread_title content} : \"deploy the\" OR {project_name thread_title content} : \"app\""},
      {"content:server error", "content : \"server\" OR {project_name thread_title content} : \"error\""},
      {"cache AND token",
       "{project_name thread_title content} : \"cache\" AND {project_name thread_title content} : \"token\""},
  };
  // Each query stands beside the expression it should amount to; a word without a field is looked
  // for in all three text fields, a phrase likewise.
  for (const auto& [query, expression] : cases) {
    auto hits = search_index_for_capsule_scoped(db, query, 20, std::nullopt, std::nullopt);
    ASSERT_TRUE(hits.ok()) << hits.error();
    std::vector<std::pair<int64_t, float>> got;
    for (const auto& h : *hits) got.emplace_back(h.message_id, h.score);
    EXPECT_EQ(got, engine_ranking(expression, 20)) << query;
  }
}

// Signs, operators, groups, fields and phrases are matched over sets of messages instead of by
// the engine: the hits are the engine's matches of the expression, each scored by every scoring
// phrase it holds as the engine counts that phrase, also once a thread is renamed and the index
// has followed. (The engine's own ranking misses an optional phrase of a group its matching did
// not visit at that message, so a hit could rank as if it lacked a word it holds.)
TEST_F(RankingParityTest, ExpressionsRankByEveryPhraseTheyHold) {
  auto tokenizer = Tokenizer::create();
  ASSERT_TRUE(tokenizer.ok());
  const std::vector<std::string> queries = {"+deploy app",
                                            "+the +to server",
                                            "the -to",
                                            "deploy -\"the app\"",
                                            "(cache OR token) AND NOT rust",
                                            "+(deploy app) +(server error) cluster",
                                            "-(the to) deploy lambda",
                                            "NOT the",
                                            "fox AND zebra AND lantern",
                                            "content:the",
                                            "thread_title:the deploy",
                                            "project_name:server the",
                                            "project_name:(is do) -content:the",
                                            "content:(deploy app) -thread_title:fox",
                                            "+thread_title:(to staging) content:deploy",
                                            "+project_name:project the",
                                            "\"how do i\" deploy",
                                            "\"the to\" AND -thread_title:\"the to\"",
                                            "+\"deploy the\" rollback -\"to the\"",
                                            "thread_title:\"the to\" OR content:\"to the\"",
                                            "+(the OR (to AND (deploy OR (app -server)))) cache",
                                            "is-best way",
                                            "+the the the -zebra"};
  // ASSERT leaves only this lambda, not the test, so after a failure in the first round the second
  // still runs.
  auto check = [&](const char* when) {
    for (const auto& text : queries) {
      for (int scoped = 0; scoped < 2; ++scoped) {
        SCOPED_TRACE(std::string(when) + ": " + text + (scoped ? " in a project" : ""));
        const Ids project_ids = scoped ? Ids(std::vector<int64_t>{projects[1]}) : std::nullopt;
        auto hits = search_index_for_capsule_scoped(db, text, 1000, project_ids, std::nullopt);
        ASSERT_TRUE(hits.ok()) << hits.error();
        // The text is parsed and compiled a second time here, to give the reference the phrases
        // and their scoring marks. An error in the compiling itself would show on both sides and
        // pass unseen.
        auto tree = parse_query(text);
        ASSERT_TRUE(tree.ok()) << tree.error();
        auto compiled = compile_query(*tree, *tokenizer);
        ASSERT_TRUE(compiled.ok()) << compiled.error();
        // Keeps plain word lists out of this test, since those are compared in the tests above.
        ASSERT_FALSE(compiled->or_terms);
        // The reference needs the same scope clause as the search, for it narrows the matches and
        // takes part in the score.
        if (scoped) restrict_to_scope(*compiled, {"p" + std::to_string(projects[1])});
        std::vector<std::pair<int64_t, float>> got;
        for (const auto& h : *hits) got.emplace_back(h.message_id, h.score);
        if (compiled->matches_nothing) {
          EXPECT_TRUE(got.empty());
          continue;
        }
        EXPECT_EQ(got, engine_reference(*compiled, 1000));
        // Two empty lists are equal too, so a query that finds nothing would prove nothing. Only
        // the two named queries may come back empty.
        EXPECT_FALSE(got.empty() && text != "NOT the" && text != "fox AND zebra AND lantern")
            << "a query that shows nothing";
      }
    }
  };
  check("as built");
  // This thread is in projects[0] while the scoped round searches projects[1]; there the change
  // shows only through the counts behind the weights.
  ASSERT_TRUE(lib.conn().execute("UPDATE threads SET title = 'fox the staging' WHERE id = ?1", threads[2]).ok());
  lib.message(lib.session(threads[2]), "user", "the staging fox");
  check("after a rename");
}

// A word in more than half of the messages still weighs: messages holding it more often, or in a
// shorter text, rank first, and no hit scores about zero.
TEST(Ranking, AWordInMostMessagesRanksByHowOftenItStands) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  const int64_t alpha = lib.session(lib.thread(lib.project("Alpha"), "Plans"));
  const int64_t other = lib.session(lib.thread(lib.project("Other"), "Notes"));
  // Its text lacks the word; it matches through the project's name alone.
  const int64_t name_only = lib.message(alpha, "user", "nothing here about it at all");
  const int64_t twice = lib.message(alpha, "user", "alpha and alpha again");
  const int64_t once = lib.message(other, "user", "alpha once");
  lib.message(other, "user", "no match");
  // "alpha" is in 3 of 4 documents (one of them only through the project name).
  auto hits = search_index_for_capsule_scoped(db, "alpha", 10, std::nullopt, std::nullopt);
  ASSERT_TRUE(hits.ok()) << hits.error();
  // The messages that hold the word come before the one that matches only by its project's name.
  EXPECT_THAT(ids(hits), ElementsAre(twice, once, name_only));
  for (const auto& h : *hits) EXPECT_GT(h.score, 0.1f) << h.message_id;

  // The score itself: ln(1 + (N - n + 0.5) / (n + 0.5)) times the saturated frequency, where the
  // length counts every indexed token, the two of the scope included.
  auto contents = testing_support::contents_of(db);
  const double average = static_cast<double>(contents.token_count) / 4.0;
  // N is 4 and n is 3, so this is ln(1 + 1.5 / 3.5), about 0.36. Without the added 1 it would be
  // ln(0.43), below zero, and a common word would lower the score.
  const double idf = std::log(1.0 + (4.0 - 3.0 + 0.5) / (3.0 + 0.5));
  const double length = 1 + 1 + 4 + 2;  // "Alpha", "Plans", four content tokens, the scope
  // The four documents have 10, 8, 6 and 6 tokens, 7.5 on average, so this is 1.2 * (0.25 + 0.75 *
  // 8 / 7.5) = 1.26.
  const double norm = 1.2 * (1 - 0.75 + 0.75 * length / average);
  // The frequency is 3: twice in the text and once in the project name. The score is about 0.36 *
  // 6.6 / 4.26 = 0.55.
  const float expected = static_cast<float>(idf * (3.0 * 2.2) / (3.0 + norm));
  EXPECT_EQ(hits->front().score, expected);
}

}  // namespace
}  // namespace qm::storage::index
