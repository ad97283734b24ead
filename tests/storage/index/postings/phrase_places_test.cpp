// Words are indexed once, with their places: phrases are matched from them exactly as the engine
// matches them, the ASCII tokenizer splits as the engine's does, an index of the older format is
// rebuilt, and the build gives the same index however many threads tokenize.
#include <gtest/gtest.h>

#include <random>

#include "storage/index/file/index_file.h"
#include "storage/index/hit_ids.h"
#include "storage/index/index.h"
#include "storage/index/index_contents.h"
#include "storage/index/postings/term_stats.h"
#include "storage/index/reference_engine.h"
#include "storage/index/search/ranking.h"
#include "storage/index/text/fts5.h"
#include "storage/index/upkeep/bulk_build.h"
#include "storage/index/upkeep/rebuild.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;
using Tokens = std::vector<std::tuple<std::string, int, int>>;

// The engine's own unicode61 tokenizer, called directly.
Tokens engine_tokens(const std::string& text) {
  auto conn =
      sqlite::Connection::open_with_flags(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
  EXPECT_TRUE(conn.ok());
  auto api = fts5_api_of(*conn);
  EXPECT_TRUE(api.ok());
  void* context = nullptr;
  fts5_tokenizer module{};
  EXPECT_EQ((*api)->xFindTokenizer(*api, "unicode61", &context, &module), SQLITE_OK);
  const char* args[] = {"remove_diacritics", "0"};
  Fts5Tokenizer* instance = nullptr;
  EXPECT_EQ(module.xCreate(context, args, 2, &instance), SQLITE_OK);
  Tokens out;
  module.xTokenize(instance, &out, FTS5_TOKENIZE_DOCUMENT, text.data(), static_cast<int>(text.size()),
                   [](void* ctx, int, const char* token, int size, int start, int end) {
                     size_t n = std::min(static_cast<size_t>(size), kMaxTokenBytes);
                     static_cast<Tokens*>(ctx)->emplace_back(std::string(token, n), start, end);
                     return SQLITE_OK;
                   });
  module.xDelete(instance);
  return out;
}

TEST(Tokens, AreTheEnginesTokensWithTheirOffsets) {
  auto tokenizer = Tokenizer::create();
  ASSERT_TRUE(tokenizer.ok());
  std::mt19937 rng(3);
  std::vector<std::string> texts = {"",
                                    "   ",
                                    "Hello, World!",
                                    "x-ray_tea\ttime\n42nd",
                                    std::string("a\0b", 3),
                                    "MiXeD CaSe 0xFF",
                                    std::string(300, 'Q') + " z",
                                    std::string(40000, 'k')};
  std::uniform_int_distribution<int> byte(0, 127), length(0, 200);
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (int n = length(rng); n > 0; --n) t.push_back(static_cast<char>(byte(rng)));
    texts.push_back(t);
  }
  for (const auto& text : texts) {
    Tokens ours;
    tokenizer->each_token_at(text, [&](std::string_view token, int start, int end) {
      ours.emplace_back(std::string(token), start, end);
    });
    EXPECT_EQ(ours, engine_tokens(text)) << text.substr(0, 80);
  }
  // Text that holds other characters too: only its runs between ASCII separators that hold them go
  // to the engine, and the tokens and offsets are those of the whole text.
  const std::vector<std::string> pieces = {"Café", "CRÈME", "x",        "über-", "naïve",        "日本語",
                                           "a—b",  "Ωmega", "\xff\xfe", "\xc3",  "e\xcc\x81",    " ",
                                           ",",    "\t",    "42",       "MiX",   "\xe2\x80\x8b", "ß"};
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int n = length(rng) / 10; n > 0; --n) text += pieces[piece(rng)];
    Tokens ours;
    tokenizer->each_token_at(text, [&](std::string_view token, int start, int end) {
      ours.emplace_back(std::string(token), start, end);
    });
    EXPECT_EQ(ours, engine_tokens(text)) << text;
  }
  EXPECT_EQ(tokenizer->tokens("Café CRÈME x"), (std::vector<std::string>{"café", "crème", "x"}));
}

// Project "Alpha", thread "Beta Gamma"; phrases stay inside one field and count every place
// they start at, overlapping ones too.
class PhrasePlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = lib.session(lib.thread(lib.project("Alpha"), "Beta Gamma"));
    across = lib.message(session, "user", "delta");
    three = lib.message(session, "user", "the the the");
    twice = lib.message(session, "user", "the the x the the");
    apart = lib.message(session, "user", "the x the");
    ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  }

  // What the engine finds for the phrase alone in the fields, scored as our ranking scores it.
  std::vector<std::pair<int64_t, float>> expected(const std::string& expression) {
    testing_support::EngineMatches matches(db);
    const DocTable& docs = matches.docs;
    const auto rows = matches.of(expression);
    const double idf = bm25_idf(docs.live(), static_cast<int64_t>(rows.size()));
    std::vector<std::pair<int64_t, float>> out;
    for (const auto& [id, n] : rows) {
      out.emplace_back(id, static_cast<float>(bm25_term(idf, static_cast<double>(n), docs.norm(*docs.doc_of(id)))));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
  }

  std::vector<std::pair<int64_t, float>> found(const std::string& query) {
    auto hits = search_index_for_capsule_scoped(db, query, 100, std::nullopt, std::nullopt);
    EXPECT_TRUE(hits.ok()) << hits.error();
    std::vector<std::pair<int64_t, float>> out;
    if (hits.ok()) {
      for (const auto& h : *hits) out.emplace_back(h.message_id, h.score);
    }
    return out;
  }

  void check_phrases() {
    const std::pair<std::string, std::string> cases[] = {
        {"\"the the\"", "{project_name thread_title content} : \"the the\""},
        {"\"beta gamma\"", "{project_name thread_title content} : \"beta gamma\""},
        {"\"alpha beta\"", "{project_name thread_title content} : \"alpha beta\""},
        {"\"gamma delta\"", "{project_name thread_title content} : \"gamma delta\""},
        {"content:\"the x\"", "content : \"the x\""},
        {"thread_title:\"beta gamma\" the", ""},
    };
    for (const auto& [query, expression] : cases) {
      if (expression.empty()) continue;
      EXPECT_EQ(found(query), expected(expression)) << query;
    }
    // Across the project name and the title, or the title and the content, nothing matches.
    EXPECT_TRUE(found("\"alpha beta\"").empty());
    EXPECT_TRUE(found("\"gamma delta\"").empty());
    EXPECT_EQ(found("\"beta gamma\"").size(), static_cast<size_t>(lib.scalar("SELECT COUNT(*) FROM messages")));
  }

  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib{db};
  int64_t session = 0, across = 0, three = 0, twice = 0, apart = 0;
};

TEST_F(PhrasePlacesTest, PhrasesMatchInOneFieldAndCountEveryStart) {
  check_phrases();
  auto hits = found("\"the the\"");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].first, three);  // two starts in three words beat two in five
  EXPECT_EQ(hits[1].first, twice);
}

TEST_F(PhrasePlacesTest, PlacesFollowChangesMessageByMessage) {
  lib.message(session, "user", "the the the the");
  ASSERT_TRUE(lib.conn().execute("UPDATE messages SET content = 'x the the' WHERE id = ?1", apart).ok());
  ASSERT_TRUE(lib.conn().execute("DELETE FROM messages WHERE id = ?1", three).ok());
  ASSERT_TRUE(update_index_for_capsule(db).ok());
  check_phrases();
  EXPECT_EQ(found("\"the the\"").size(), 3u);
  const auto kept = testing_support::contents_of(db);
  ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  EXPECT_TRUE(kept == testing_support::contents_of(db));
}

// An index written before words were indexed once (format 4, the engine's table beside our
// postings, no places) counts as stale: the next search rebuilds it and then finds phrases.
TEST_F(PhrasePlacesTest, AnIndexOfTheOlderFormatIsRebuilt) {
  {
    auto index = sqlite::Connection::open_with_flags(index_dir_for(db) / kIndexFileName, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(index.ok());
    ASSERT_TRUE(index
                    ->exec("DROP TABLE term_places; UPDATE meta SET value = 4 WHERE key = 'format';"
                           "CREATE VIRTUAL TABLE docs USING fts5(project_name, thread_title, content, scope);")
                    .ok());
  }
  auto status = get_index_status_for_capsule(db);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(status->needs_rebuild);
  EXPECT_EQ(found("\"the the\"").size(), 2u);
  auto index = open_index_file(index_dir_for(db));
  ASSERT_TRUE(index.ok());
  auto meta = read_meta(*index);
  ASSERT_TRUE(meta.ok());
  EXPECT_TRUE(is_current_format(*meta));
  EXPECT_FALSE(get_index_status_for_capsule(db)->needs_rebuild);
}

// The index rebuilt with this many threads tokenizing and as many counting (0: the default).
testing_support::IndexContents built_with_threads(const fs::path& db, size_t threads) {
  {
    auto session = open_index_for(db);
    EXPECT_TRUE(rebuild_in_full(*session, BuildOptions{threads, threads}).ok());
  }
  return testing_support::contents_of(db);
}

// Enough messages for many batches: one thread tokenizing and one counting give the same index as
// several of each.
TEST(BulkBuild, ThreadsGiveTheSameIndex) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  std::mt19937 rng(9);
  const std::vector<std::string> words = {"the", "fox", "Café", "ferry", "x-ray", "zebra", "tide", "ÉCOLE", "plum"};
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1), length(0, 30);
  ASSERT_TRUE(lib.conn().exec("BEGIN").ok());
  for (int t = 0; t < 6; ++t) {
    const int64_t session = lib.session(lib.thread(lib.project(words[pick(rng)] + " p"), words[pick(rng)]));
    for (int m = 0; m < 700; ++m) {
      std::string text;
      for (size_t n = length(rng); n > 0; --n) text += words[pick(rng)] + " ";
      lib.message(session, "user", text);
    }
  }
  ASSERT_TRUE(lib.conn().exec("COMMIT").ok());
  std::vector<testing_support::IndexContents> built;
  for (size_t threads : {1u, 4u}) built.push_back(built_with_threads(db, threads));
  EXPECT_EQ(built[0].stored.size(), 4200u);
  EXPECT_TRUE(built[0] == built[1]);
}

// Every stored message's words and places as counted alone, the way a single change counts them.
std::pair<testing_support::Postings, testing_support::Places> counted_alone(
    const testing_support::IndexContents& built) {
  auto tokenizer = Tokenizer::create();
  EXPECT_TRUE(tokenizer.ok()) << tokenizer.error();
  testing_support::Postings words;
  testing_support::Places places;
  if (!tokenizer.ok()) return {};
  for (const auto& row : built.stored) {
    const int64_t id = std::stoll(row[0]);
    DocTerms terms = count_terms(*tokenizer, row[3], row[4], row[5]);
    for (size_t i = 0; i < terms.terms.size(); ++i) {
      const auto& [term, frequency] = terms.terms[i];
      words[term].emplace_back(id, frequency);
      std::vector<uint64_t> decoded;
      EXPECT_TRUE(decode_places(terms.places[i], decoded));
      places[term].emplace_back(id, decoded);
    }
  }
  return {words, places};
}

// What the build counts a word at a time in slices and chunks, against each stored message's
// words counted alone: one word thousands of times in one message (across many slices, the
// largest size among them), words just under and over the length kept inline, a word longer
// than a slice and one cut at the engine's limit, and a word in more messages than a chunk holds.
TEST(BulkBuild, CountsEveryMessageAsItsWordsAlone) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  const int64_t session = lib.session(lib.thread(lib.project("harbour p"), "tide t"));
  std::string many;
  for (int i = 0; i < 7000; ++i) many += i % 7 ? "the " : "ferry ";
  ASSERT_TRUE(lib.conn().exec("BEGIN").ok());
  lib.message(session, "user", many);
  lib.message(session, "user",
              std::string(16, 'a') + " " + std::string(17, 'b') + " " + std::string(100, 'c') + " " +
                  std::string(40000, 'd') + " Café " + std::string(33000, 'e') + "é");
  for (int m = 0; m < 2100; ++m) {
    lib.message(session, "user", "common " + std::to_string(m % 3) + " tail" + (m % 2 ? " the" : ""));
  }
  ASSERT_TRUE(lib.conn().exec("COMMIT").ok());
  ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  const auto built = testing_support::contents_of(db);
  const auto [words, places] = counted_alone(built);
  ASSERT_EQ(built.stored.size(), 2102u);
  EXPECT_EQ(built.words.at("the").front().second, 6000u);
  EXPECT_EQ(built.words.at("common").size(), 2100u);
  EXPECT_EQ(built.words.count(std::string(kMaxTokenBytes, 'd')), 1u);
  EXPECT_TRUE(built.words == words);
  EXPECT_TRUE(built.places == places);
}

// A word whose places take more than the terms the writer is handed at a time (several
// megabytes), with words after it in term order: they are written in order across the hand-overs,
// by one counting thread and by several.
TEST(BulkBuild, WordsAfterALongListAreWrittenInOrder) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  const int64_t session = lib.session(lib.thread(lib.project("p"), "t"));
  std::string huge;
  for (int i = 0; i < 4300000; ++i) huge += "a ";
  ASSERT_TRUE(lib.conn().exec("BEGIN").ok());
  lib.message(session, "user", huge);
  for (int m = 0; m < 300; ++m) lib.message(session, "user", "b" + std::to_string(m) + " a z" + std::to_string(m % 7));
  ASSERT_TRUE(lib.conn().exec("COMMIT").ok());
  std::vector<testing_support::IndexContents> built;
  for (size_t threads : {1u, 0u}) built.push_back(built_with_threads(db, threads));
  const auto [words, places] = counted_alone(built[0]);
  EXPECT_EQ(built[0].words.at("a").front().second, 4300000u);
  EXPECT_EQ(built[0].words.size(), 1u + 300u + 7u + 2u);  // a, b0..b299, z0..z6, p and t
  EXPECT_TRUE(built[0].words == words);
  EXPECT_TRUE(built[0].places == places);
  EXPECT_TRUE(built[0] == built[1]);
}

}  // namespace
}  // namespace qm::storage::index
