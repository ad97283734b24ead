/*
 * Follows a retrieval request from JSON to ranked hits. The first tests decode requests and check
 * the refusals, the next take the hybrid scoring apart into terms, pool size, recency and blend,
 * and the last run whole requests against a small capsule database. Lexical mode passes the search
 * result through, semantic_only runs that same search and says so in the debug part, and hybrid
 * searches a larger pool, rescores it and cuts it to top_k. Scores are compared as exact floats,
 * so a change in the arithmetic can fail a test even when the ranking holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "retrieval/retrieval.h"
#include "storage/index/index.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::retrieval {
namespace {

namespace fs = std::filesystem;
using json::Json;
using ::testing::ElementsAre;

Json parse(const std::string& text) { return *json::parse(text); }

TEST(RetrievalRequest, DecodesObjectsAndArraysWithDefaults) {
  // The unknown key "other" is ignored, and the missing fields become an unlimited scope, lexical
  // mode and a top_k of 50.
  auto only_query = from_json<RetrievalRequest>(parse(R"({"query":"x","other":1})"));
  ASSERT_TRUE(only_query.ok()) << only_query.error();
  EXPECT_EQ(json::dump_compact(to_json(*only_query)),
            R"({"query":"x","scope":{"project_ids":null,"thread_ids":null,"session_ids":null,"tag_ids":null,)"
            R"("curation_ids":null,"time_start_iso":null,"time_end_iso":null},"mode":"lexical","top_k":50})");

  // The two texts of a pair must decode to the same request. An array fills the fields by position
  // (query, scope, mode, top_k) and may stop early, a mode may be an object with a null value, and
  // a null scope list equals an absent one.
  const std::pair<std::string, std::string> same[] = {
      {R"(["x", {}, "hybrid", 5])", R"({"query":"x","scope":{},"mode":"hybrid","top_k":5})"},
      {R"(["x"])", R"({"query":"x"})"},
      {R"(["x", [[1],null,null,null,null,null,null]])", R"({"query":"x","scope":{"project_ids":[1]}})"},
      {R"({"query":"x","mode":{"semantic_only":null}})", R"({"query":"x","mode":"semantic_only"})"},
      {R"({"query":"x","scope":{"project_ids":null,"tag_ids":[3]}})", R"({"query":"x","scope":{"tag_ids":[3]}})"},
  };
  for (const auto& [a, b] : same) {
    auto left = from_json<RetrievalRequest>(parse(a));
    auto right = from_json<RetrievalRequest>(parse(b));
    ASSERT_TRUE(left.ok() && right.ok()) << a;
    EXPECT_EQ(json::dump_compact(to_json(*left)), json::dump_compact(to_json(*right))) << a;
  }
}

TEST(RetrievalRequest, RefusesWrongValuesWithTheDecodingText) {
  // Leaving out scope, mode or top_k gives the default, but an explicit null is refused. A scope
  // written as an array needs all 7 entries, while a request array may be as short as its query.
  const std::pair<std::string, std::string> cases[] = {
      {R"([])", "invalid length 0, expected struct RetrievalRequest with 4 elements"},
      {R"(["x", {}, "hybrid", 5, 1])", "invalid length 5, expected fewer elements in array"},
      {R"({"scope":{}})", "missing field `query`"},
      {R"({"query":"x","scope":null})", "invalid type: null, expected struct RetrievalScope"},
      {R"({"query":"x","mode":null})", "invalid type: null, expected enum RetrievalMode"},
      {R"({"query":"x","top_k":null})", "invalid type: null, expected usize"},
      {R"({"query":"x","top_k":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"query":"x","top_k":2.0})", "invalid type: floating point `2.0`, expected usize"},
      {R"({"query":"x","mode":"fuzzy"})",
       "unknown variant `fuzzy`, expected one of `lexical`, `hybrid`, `semantic_only`"},
      {R"({"query":"x","scope":[[1]]})", "invalid length 1, expected struct RetrievalScope with 7 elements"},
      {R"({"query":7})", "invalid type: integer `7`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct RetrievalRequest"},
  };
  for (const auto& [text, message] : cases) {
    auto r = from_json<RetrievalRequest>(parse(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), message) << text;
  }
}

TEST(HybridBlend, QueryTerms) {
  using Terms = std::vector<std::string>;
  // Words are split at white space, the no-break space included, then lowercased and stripped of
  // ASCII punctuation, so "X-ray" becomes "xray". What is left as a single ASCII character is
  // dropped, yet "ä" and "ß", two bytes each in UTF-8, stay. Repeated words are kept.
  const std::pair<std::string, Terms> cases[] = {
      {"I like a X-ray and Tea-time!", {"like", "xray", "and", "teatime"}},
      {"a b ? ! 7", {}},
      {"deploy Deploy", {"deploy", "deploy"}},
      {"Ünïcode Ä ß", {"ünïcode", "ä", "ß"}},
      {"tab\tnew\nline\u00a0nbsp", {"tab", "new", "line", "nbsp"}},
  };
  for (const auto& [query, terms] : cases) EXPECT_EQ(query_terms(query), terms) << query;
}

TEST(HybridBlend, PoolSizes) {
  // The pool is four times top_k with a ceiling of 400: 99 gives 396, 100 reaches the ceiling, and
  // larger values, up to the largest integer, stay there.
  const std::pair<uint64_t, uint64_t> cases[] = {{1, 4},     {10, 40},    {99, 396},        {100, 400},
                                                 {400, 400}, {1000, 400}, {UINT64_MAX, 400}};
  for (const auto& [top_k, pool] : cases) EXPECT_EQ(hybrid_pool_size(top_k), pool) << top_k;
}

TEST(HybridBlend, Recency) {
  const Timestamp now = *parse_rfc3339("2026-03-10T12:00:00+00:00");
  // The weight is 1 / (days / 7 + 1) over whole days: 7 days give 0.5 and 21 give 0.25. Twelve
  // hours count as 0 days, and one second short of 7 days counts as 6. Future times give 1, and
  // text that is not RFC 3339, such as a time without "T" and offset, gives 0.
  const std::pair<std::string, float> cases[] = {
      {"2026-03-10T12:00:00+00:00", 1.0f},
      {"2026-03-10T00:00:00Z", 1.0f},
      {"2026-03-03T12:00:00+00:00", 0.5f},
      {"2026-03-03T14:00:00+02:00", 0.5f},
      {"2026-02-17T12:00:00Z", 0.25f},
      {"2026-03-03T12:00:01+00:00", 1.0f / (6.0f / 7.0f + 1.0f)},
      {"2027-01-01T00:00:00Z", 1.0f},
      {"2026-03-10 12:00:00", 0.0f},
      {"yesterday", 0.0f},
      // Dates a 64-bit nanosecond clock cannot hold once counted as other dates.
      {"2999-01-01T00:00:00Z", 1.0f},
      {"9999-12-31T23:59:59Z", 1.0f},
      {"1600-01-01T00:00:00Z", 1.0f / (155662.0f / 7.0f + 1.0f)},
      {"0001-01-01T00:00:00Z", 1.0f / (739684.0f / 7.0f + 1.0f)},
  };
  for (const auto& [created_at, recency] : cases) EXPECT_EQ(recency_weight(created_at, now), recency) << created_at;
}

// Fills just the fields that the blend reads; the rest of the hit keeps its defaults.
RetrievalHit candidate(int64_t id, float score, std::string content, std::string created_at) {
  RetrievalHit h;
  h.message_id = id;
  h.score = score;
  h.content = std::move(content);
  h.created_at = std::move(created_at);
  return h;
}

TEST(HybridBlend, BlendsAndBreaksTiesByTimeThenId) {
  const Timestamp now = *parse_rfc3339("2026-03-10T12:00:00Z");
  // Times such as "a" and "b" do not parse, so their recency is 0, but they still order ties as
  // plain text, the later one first.
  std::vector<RetrievalHit> hits = {
      candidate(5, 2.0f, "Concatenate", "b"),  // coverage 1 ("cat" inside a word)
      candidate(4, 2.0f, "dog", "a"),          // ties with 3 on score and time
      candidate(3, 2.0f, "dog", "a"),
      candidate(2, 2.0f, "dog", "c"),                                   // ties with 4 and 3 on score
      candidate(1, 4.0f, "nothing here", "2026-03-03T12:00:00+00:00"),  // best lexical, 7 days old
  };
  // Keeping 4 of 5 cuts the list after sorting: hits 3 and 4 tie on score and time, the lower id
  // goes first, and 4 drops out.
  rerank_hybrid(hits, {"cat"}, now, 4);
  std::vector<int64_t> order;
  for (const auto& h : hits) order.push_back(h.message_id);
  EXPECT_THAT(order, ElementsAre(1, 5, 2, 3));
  EXPECT_EQ(json::dump_compact(to_json(*hits[0].score_components)),
            R"({"lexical_norm":1.0,"coverage":0.0,"recency":0.5,"blend_version":"hybrid_v1"})");
  // Search scores are divided by the largest, here 4. Hit 1 gets 0.65 * 1 + 0.1 * 0.5 = 0.7, hit 5
  // gets 0.65 * 0.5 + 0.25 = 0.575, and the others 0.325.
  EXPECT_EQ(hits[0].score, 0.65f + 0.05f);
  EXPECT_EQ(hits[1].score, 0.5f * 0.65f + 0.25f);
  EXPECT_EQ(hits[2].score, 0.5f * 0.65f);
}

TEST(HybridBlend, NoTermsMeansNoCoverage) {
  std::vector<RetrievalHit> hits = {candidate(1, 3.0f, "a b", "x"), candidate(2, 0.0f, "a", "x")};
  // The query yields no terms, so coverage must come out as 0 and not as a division by zero. "x"
  // is no date, so the default time passed as now has no effect.
  rerank_hybrid(hits, query_terms("a ? b"), Timestamp{}, 10);
  EXPECT_EQ(hits[0].score_components->coverage, 0.0f);
  EXPECT_EQ(hits[0].score, 0.65f);
  EXPECT_EQ(hits[1].score, 0.0f);
}

class RetrieveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int64_t s = lib.session(lib.thread(lib.project("Harbour"), "Ferries"));
    ids.push_back(lib.message(s, "user", "ferry timetable for monday"));
    ids.push_back(lib.message(s, "assistant", "the ferry leaves at nine"));
    ids.push_back(lib.message(s, "user", "thanks, and the ferry back?"));
  }

  // Takes the request as JSON text, so these tests pass through the decoding checked above before
  // the search runs.
  Result<RetrievalResult> retrieve(const std::string& request) {
    auto decoded = from_json<RetrievalRequest>(parse(request));
    EXPECT_TRUE(decoded.ok()) << decoded.error();
    return retrieve_from_capsule(db, *decoded);
  }

  // The order of these members matters: they are initialised from top to bottom, the database is
  // made inside dir, and lib then opens it. Destruction runs the other way, so lib goes before the
  // directory does.
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  std::vector<int64_t> ids;
};

TEST_F(RetrieveTest, LexicalIsTheSearchUnchanged) {
  auto r = retrieve(R"({"query":"ferry"})");
  ASSERT_TRUE(r.ok()) << r.error();
  Json j = to_json(*r);
  EXPECT_EQ(j["used_mode"], "lexical");
  EXPECT_TRUE(j["debug"].is_null());
  ASSERT_EQ(j["hits"].size(), 3u);
  for (const auto& hit : j["hits"]) {
    EXPECT_EQ(hit["source"], "message");
    EXPECT_TRUE(hit["score_components"].is_null());
  }
  // The same search called directly, with the default limit of 50 and no filters. Ids and scores
  // must agree place by place, which shows that lexical mode neither reorders nor rescales.
  auto found = storage::index::search_index_for_capsule_scoped(db, "ferry", 50, std::nullopt, std::nullopt);
  ASSERT_TRUE(found.ok());
  for (size_t i = 0; i < found->size(); ++i) {
    EXPECT_EQ(r->hits[i].message_id, (*found)[i].message_id);
    EXPECT_EQ(r->hits[i].score, (*found)[i].score);
  }
}

TEST_F(RetrieveTest, ScopeKeysOtherThanProjectsAndThreadsChangeNothing) {
  auto plain = retrieve(R"({"query":"ferry nine"})");
  // Empty project and thread lists filter nothing, the same as leaving them out, and a start time
  // of "x" draws no error.
  auto scoped = retrieve(R"({"query":"ferry nine","scope":{"project_ids":[],"thread_ids":[],"session_ids":[99],)"
                         R"("tag_ids":[1],"curation_ids":[2],"time_start_iso":"x","time_end_iso":"2001-01-01"}})");
  ASSERT_TRUE(plain.ok() && scoped.ok());
  EXPECT_EQ(json::dump_compact(to_json(*scoped)), json::dump_compact(to_json(*plain)));
}

TEST_F(RetrieveTest, SemanticOnlyFallsBackToLexical) {
  auto lexical = retrieve(R"({"query":"ferry nine"})");
  auto semantic = retrieve(R"({"query":"ferry nine","mode":"semantic_only"})");
  ASSERT_TRUE(lexical.ok() && semantic.ok());
  EXPECT_EQ(json::dump_compact(to_json(semantic->hits)), json::dump_compact(to_json(lexical->hits)));
  // used_mode names what actually ran; the mode that was asked for appears only in the debug part.
  EXPECT_EQ(semantic->used_mode, RetrievalMode::lexical);
  EXPECT_EQ(json::dump_compact(to_json(semantic->debug)),
            R"({"requested_mode":"semantic_only","fallback_applied":true,)"
            R"("fallback_reason":"semantic_only not implemented; lexical fallback used",)"
            R"("candidate_pool_size":null,"blend_weights":null})");
}

TEST_F(RetrieveTest, HybridReportsItsPoolAndWeights) {
  auto r = retrieve(R"({"query":"ferry","mode":"hybrid","top_k":5})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->hits.size(), 3u);
  for (const auto& h : r->hits) {
    ASSERT_TRUE(h.score_components.has_value());
    EXPECT_EQ(h.score_components->blend_version, "hybrid_v1");
  }
  EXPECT_EQ(r->hits.front().score_components->lexical_norm, 1.0f);
  // The pool size is the computed limit, 5 * 4 = 20, not the number of candidates found, which is
  // 3 here.
  const std::string debug = R"({"requested_mode":"hybrid","fallback_applied":false,"fallback_reason":null,)"
                            R"("candidate_pool_size":20,"blend_weights":{"lexical":0.65,"coverage":0.25,)"
                            R"("recency":0.1,"blend_version":"hybrid_v1"}})";
  EXPECT_EQ(json::dump_compact(to_json(r->debug)), debug);

  // A search without matches is still a hybrid success: an empty list with the same debug text,
  // and no fallback.
  auto none = retrieve(R"({"query":"zeppelin","mode":"hybrid","top_k":5})");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(json::dump_compact(to_json(*none)), R"({"hits":[],"used_mode":"hybrid","debug":)" + debug + "}");
}

TEST_F(RetrieveTest, ZeroTopKIsRefusedInEveryMode) {
  for (const char* mode : {"lexical", "hybrid", "semantic_only"}) {
    // The refusal is the same in all three modes, so hybrid must not turn a top_k of 0 into an
    // empty result.
    auto r = retrieve(std::string(R"({"query":"ferry","top_k":0,"mode":")") + mode + "\"}");
    ASSERT_FALSE(r.ok()) << mode;
    EXPECT_EQ(r.error(), "Limit must be strictly greater than 0.");
  }
  // A very large top_k is accepted; just the pool is held at 400.
  auto big = retrieve(R"({"query":"ferry","mode":"hybrid","top_k":100000})");
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big->hits.size(), 3u);
  EXPECT_EQ(big->debug->candidate_pool_size, 400u);
}

TEST(HybridPool, CandidatesComeFromTheLexicalPoolOnly) {
  // 45 old messages that match well, then 5 recent ones that match a little less well: the
  // recent ones win the blend when the pool reaches them and are absent when it does not.
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  int64_t s = lib.session(lib.thread(lib.project("P"), "T"));
  // One transaction spares a commit per insert. It must be committed before the first run, because
  // retrieval gets the path of the database and not this connection, and other connections cannot
  // see uncommitted rows.
  ASSERT_TRUE(lib.conn().exec("BEGIN").ok());
  for (int i = 0; i < 45; ++i) lib.message(s, "user", "beacon signal", "2001-01-01T00:00:00Z");
  std::vector<int64_t> recent;
  const std::string now = format_rfc3339(now_utc());
  // The extra word makes these rows match slightly less well, which puts them behind the 45 old
  // ones in the search. They share one time, so ties among them fall to the id.
  for (int i = 0; i < 5; ++i) recent.push_back(lib.message(s, "user", "beacon signal lamp", now));
  ASSERT_TRUE(lib.conn().exec("COMMIT").ok());

  // Returns the ids in ranked order together with the pool size that the debug part reports.
  auto run = [&](uint64_t top_k) {
    RetrievalRequest request;
    request.query = "beacon";
    request.mode = RetrievalMode::hybrid;
    request.top_k = top_k;
    auto r = retrieve_from_capsule(db, request);
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<int64_t> out;
    for (const auto& h : r->hits) out.push_back(h.message_id);
    return std::pair(out, *r->debug->candidate_pool_size);
  };
  // 10 * 4 = 40 candidates are all old messages, so the recent ones never reach the blend, however
  // much recency would lift them.
  auto [small, small_pool] = run(10);
  EXPECT_EQ(small_pool, 40u);
  for (int64_t id : recent) EXPECT_THAT(small, ::testing::Not(::testing::Contains(id)));
  // A pool of 48 holds the 45 old messages and the first 3 recent ones.
  auto [edge, edge_pool] = run(12);
  EXPECT_EQ(edge_pool, 48u);
  // After the three recent ones comes message 1: the old messages tie on score and time, so the
  // lowest id leads them.
  EXPECT_EQ(std::vector<int64_t>(edge.begin(), edge.begin() + 4),
            (std::vector<int64_t>{recent[0], recent[1], recent[2], 1}));
  // 13 * 4 = 52 covers all 50 messages, so the five recent ones take the first places in id order.
  auto [large, large_pool] = run(13);
  EXPECT_EQ(large_pool, 52u);
  EXPECT_EQ(std::vector<int64_t>(large.begin(), large.begin() + 5), recent);
}

}  // namespace
}  // namespace qm::retrieval
