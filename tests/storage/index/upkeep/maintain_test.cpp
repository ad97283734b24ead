// The index kept up to date change by change holds what a rebuild from scratch holds: random
// sequences of every kind of change to messages, threads and projects on a generated capsule,
// each followed by a comparison with a fresh rebuild of a copy of the database.
#include <gtest/gtest.h>

#include <random>

#include "repositories/threads.h"
#include "services/model_runs.h"
#include "services/work.h"
#include "storage/index/index.h"
#include "storage/index/index_contents.h"
#include "support/capsule_db.h"
#include "support/library_fixture.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;
using testing_support::contents_of;
using testing_support::retrieve_all;

// "the" and "fox" land in most messages, so their weight depends on the counts being exact.
const std::vector<std::string> kWords = {"the",  "fox",      "harbour", "deploy", "lantern", "quick",   "zebra",
                                         "Café", "rollback", "tide",    "x-ray",  "ferry",   "orchard", "plum"};
const std::vector<std::string> kQueries = {"the",
                                           "fox zebra",
                                           "harbour deploy the fox",
                                           "\"quick fox\"",
                                           "content:lantern",
                                           "tide AND ferry",
                                           "orchard -plum",
                                           "café",
                                           "renamed",
                                           "thread_title:renamed project_name:renamed"};

class Workload {
 public:
  // With packs, changed messages often begin with a context pack as the Lab stores them.
  Workload(const fs::path& db, uint32_t seed, bool packs = false) : db_(db), lib_(db), rng_(seed), packs_(packs) {
    for (int p = 0; p < 3; ++p) {
      const int64_t project = lib_.project(words(2) + " source", "chatgpt");
      for (int t = 0; t < 3; ++t) {
        const int64_t thread = lib_.thread(project, words(2));
        const int64_t session = lib_.session(thread);
        for (int m = 0; m < 6; ++m) lib_.message(session, m % 2 ? "assistant" : "user", words(8));
      }
    }
    auto manual = services::work::create_project(db_, "Desk");
    EXPECT_TRUE(manual.ok());
  }

  // One random change; false when it stored no change to messages (a rename, a refused delete,
  // nothing to pick), after which the index has not taken in renames yet.
  bool step() {
    const int op = pick(0, 10);
    switch (op) {
      case 0:
      case 1: {
        auto t = any("SELECT id FROM threads");
        if (t) expect_ok(services::work::append_message_to_thread(db_, *t, "user", content(7)));
        return t.has_value();
      }
      case 2: {
        auto s = any("SELECT id FROM sessions");
        if (s) expect_ok(services::work::append_message_to_session(db_, *s, "assistant", content(5)));
        return s.has_value();
      }
      case 3: {
        auto m = any(kManualMessages);
        if (m) expect_ok(services::work::update_message_content(db_, *m, content(6)));
        return m.has_value();
      }
      case 4: {
        auto m = any(kManualMessages);
        if (m) expect_ok(services::work::delete_message(db_, *m));
        return m.has_value();
      }
      case 5: {
        auto source =
            any("SELECT t.id FROM threads t JOIN projects p ON p.id = t.project_id WHERE p.origin <> 'manual'");
        auto target = any("SELECT id FROM projects WHERE origin = 'manual'");
        if (source && target)
          expect_ok(services::work::copy_library_thread_to_project(db_, *source, *target, std::nullopt));
        return source && target;
      }
      // A thread that a logged run names cannot go (the runs keep it); nothing changes then.
      case 6: {
        auto t = any("SELECT id FROM threads");
        return t && pick(0, 2) == 0 && deleted(services::work::delete_thread(db_, *t));
      }
      case 7: {
        auto p = any("SELECT id FROM projects WHERE origin <> 'manual'");
        return p && pick(0, 4) == 0 && deleted(services::work::delete_project(db_, *p));
      }
      case 8: {
        auto p = any("SELECT id FROM projects");
        if (p) expect_ok(services::work::rename_project(db_, *p, "Renamed " + words(1)));
        return false;
      }
      case 9: {
        auto t = any("SELECT id FROM threads");
        if (t) expect_ok(repositories::threads::rename_thread(lib_.conn(), *t, "renamed " + words(2)));
        return false;
      }
      default: {
        auto t = any("SELECT id FROM threads");
        if (!t) return false;
        services::model_runs::SendMessageAndLogRunRequest turn;
        turn.thread_id = *t;
        turn.role = "user";
        turn.content = content(9);
        turn.mode = "chat";
        expect_ok(services::model_runs::send_message_and_log(db_, turn));
        return true;
      }
    }
  }

 private:
  static constexpr const char* kManualMessages =
      "SELECT m.id FROM messages m JOIN sessions s ON s.id = m.session_id JOIN threads t ON t.id = s.thread_id "
      "WHERE t.origin = 'manual'";

  template <class R>
  static void expect_ok(const R& r) {
    EXPECT_TRUE(r.ok()) << r.error();
  }

  static bool deleted(const Status& s) {
    if (!s.ok()) {
      EXPECT_EQ(s.error(), "FOREIGN KEY constraint failed");
    }
    return s.ok();
  }

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  std::string words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      // Roughly Zipf: low ranks far more often.
      const size_t rank = std::min(kWords.size() - 1, static_cast<size_t>(pick(0, 3) * pick(0, 4)));
      out += (out.empty() ? "" : " ") + kWords[rank];
    }
    return out;
  }

  // A pack's snippet quotes the closing marker, as the pack of an earlier turn would.
  std::string content(int n) {
    if (!packs_) return words(n);
    const std::string pack =
        "[[CONTEXT_PACK]]\n{\n  \"snippet\": \"" + words(4) + " [[/CONTEXT_PACK]]\"\n}\n[[/CONTEXT_PACK]]";
    switch (pick(0, 4)) {
      case 0: return pack;
      case 1: return pack + "\n\n" + words(n);
      case 2: return pack + "\n\n---\n" + words(n);
      case 3: return words(n) + " [[CONTEXT_PACK]] " + words(2);
      default: return words(n);
    }
  }

  std::optional<int64_t> any(const std::string& sql) {
    auto ids = lib_.conn().query(sql, [](const sqlite::Statement& s) { return s.get_int64(0); });
    if (!ids.ok() || ids->empty()) return std::nullopt;
    return (*ids)[static_cast<size_t>(pick(0, static_cast<int>(ids->size()) - 1))];
  }

  fs::path db_;
  testing::LibraryFixture lib_;
  std::mt19937 rng_;
  bool packs_;
};

void every_change_leaves_what_a_rebuild_would_build(bool packs) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    testing::TempDir dir, fresh_dir;
    const fs::path db = testing::make_capsule_db(dir.path());
    Workload work(db, seed, packs);
    ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
    for (int i = 0; i < 40; ++i) {
      if (!work.step()) continue;
      // Ours first, while the handle still holds what the update left in memory.
      const auto ours = retrieve_all(db, kQueries);
      const auto ours_scoped = retrieve_all(db, {"the fox"}, std::vector<int64_t>{1, 4});
      const fs::path copy = fresh_dir / ("copy" + std::to_string(i) + ".db");
      fs::copy_file(db, copy);
      ASSERT_TRUE(rebuild_index_for_capsule(copy).ok());
      const auto mine = contents_of(db), theirs = contents_of(copy);
      ASSERT_EQ(mine.stored, theirs.stored) << "seed " << seed << " step " << i;
      ASSERT_EQ(mine.words, theirs.words) << "seed " << seed << " step " << i;
      ASSERT_EQ(mine.scope, theirs.scope) << "seed " << seed << " step " << i;
      ASSERT_EQ(std::tuple(mine.doc_count, mine.token_count, mine.db_messages),
                std::tuple(theirs.doc_count, theirs.token_count, theirs.db_messages))
          << "seed " << seed << " step " << i;
      ASSERT_EQ(ours, retrieve_all(copy, kQueries)) << "seed " << seed << " step " << i;
      ASSERT_EQ(ours_scoped, retrieve_all(copy, {"the fox"}, std::vector<int64_t>{1, 4})) << "seed " << seed;
      auto status = get_index_status_for_capsule(db);
      ASSERT_TRUE(status.ok()) << status.error();
      EXPECT_FALSE(status->needs_rebuild) << "seed " << seed << " step " << i;
      for (const auto& row : mine.stored) ASSERT_NE(row[5].rfind("[[CONTEXT_PACK]]", 0), 0u) << row[5];
    }
  }
}

TEST(IndexMaintenance, EveryChangeLeavesWhatARebuildWouldBuild) {
  every_change_leaves_what_a_rebuild_would_build(false);
}

// The message text without its pack is the same whichever path put it into the index.
TEST(IndexMaintenance, MessagesWithPacksAreHeldAlikeByARebuildAndTheUpkeep) {
  every_change_leaves_what_a_rebuild_would_build(true);
}

// A word in every message has a list of several chunks: changes land in its first, middle and
// last chunks, appends one at a time fill its last chunk and start new ones, and a batch written
// past our services arrives at once.
TEST(IndexMaintenance, ListsOfManyChunksFollowChangesAnywhereInThem) {
  testing::TempDir dir, fresh_dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  const int64_t thread = lib.thread(lib.project("Desk", "manual"), "Notes", "manual");
  const int64_t session = lib.session(thread);
  auto words = [](int i) { return "the fox w" + std::to_string(i % 37) + (i % 5 ? "" : " the"); };
  auto batch = [&](int from, int count) {
    std::vector<int64_t> ids;
    EXPECT_TRUE(lib.conn().exec("BEGIN").ok());
    for (int i = from; i < from + count; ++i) ids.push_back(lib.message(session, "user", words(i)));
    EXPECT_TRUE(lib.conn().exec("COMMIT").ok());
    return ids;
  };
  const std::vector<int64_t> ids = batch(0, 2600);
  ASSERT_TRUE(rebuild_index_for_capsule(db).ok());

  auto append = [&](int i) {
    auto m = services::work::append_message_to_thread(db, thread, "user", words(i));
    ASSERT_TRUE(m.ok()) << m.error();
  };
  for (int i = 0; i < 20; ++i) append(3000 + i);
  batch(4000, 300);
  for (int i = 0; i < 10; ++i) append(5000 + i);
  for (size_t i = 0; i < ids.size(); i += 97) {
    ASSERT_TRUE(services::work::update_message_content(db, ids[i], "the zebra").ok());
    ASSERT_TRUE(services::work::delete_message(db, ids[i + 5]).ok());
  }

  const std::vector<std::string> queries = {"the", "fox", "the zebra", "w3 fox", "\"the fox\""};
  const auto ours = retrieve_all(db, queries);
  const fs::path copy = fresh_dir / "copy.db";
  fs::copy_file(db, copy);
  ASSERT_TRUE(rebuild_index_for_capsule(copy).ok());
  EXPECT_TRUE(contents_of(db) == contents_of(copy));
  EXPECT_EQ(ours, retrieve_all(copy, queries));
}

// A long series of changes appends to each word's last chunk while it is small, so a word in
// every change keeps few chunks (each a row a search reads), with its places beside them.
TEST(IndexMaintenance, ALongSeriesOfChangesLeavesEachWordFewChunks) {
  testing::TempDir dir;
  const fs::path db = testing::make_capsule_db(dir.path());
  testing::LibraryFixture lib(db);
  const int64_t thread = lib.thread(lib.project("Desk", "manual"), "Notes", "manual");
  lib.message(lib.session(thread), "user", "the first fox");
  ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
  for (int i = 0; i < 300; ++i) {
    const std::string text = "the fox w" + std::to_string(i) + " harbour lantern w" + std::to_string(i * 7);
    auto m = services::work::append_message_to_thread(db, thread, "user", text);
    ASSERT_TRUE(m.ok()) << m.error();
  }
  auto index = open_index_file(index_dir_for(db));
  ASSERT_TRUE(index.ok()) << index.error();
  for (const char* table : {"term_postings", "term_places"}) {
    auto chunks = index->query_one(std::string("SELECT COUNT(*) FROM ") + table + " WHERE term = 'the'",
                                   [](const sqlite::Statement& s) { return s.get_int64(0); });
    ASSERT_TRUE(chunks.ok()) << chunks.error();
    EXPECT_LE(*chunks, 4) << table;
  }
  const auto hits = retrieve_all(db, {"\"fox w299\""});
  EXPECT_NE(hits.front().find("w299"), std::string::npos);
}

// Deleting a project or a thread that holds a large share of the messages: the index then holds
// what a rebuild builds, and, built afresh as a rebuild is, no numbers of the documents that went.
TEST(IndexMaintenance, ALargeDeletionLeavesWhatARebuildWouldBuild) {
  struct Case {
    const char* what;
    Status (*remove)(const fs::path&, int64_t project, int64_t thread);
  };
  const Case cases[] = {
      {"project",
       [](const fs::path& db, int64_t project, int64_t) { return services::work::delete_project(db, project); }},
      {"thread", [](const fs::path& db, int64_t, int64_t thread) { return services::work::delete_thread(db, thread); }},
  };
  for (const Case& c : cases) {
    testing::TempDir dir, fresh_dir;
    const fs::path db = testing::make_capsule_db(dir.path());
    testing::LibraryFixture lib(db);
    ASSERT_TRUE(lib.conn().exec("BEGIN").ok());
    const int64_t large = lib.project("Large export", "chatgpt");
    const int64_t big_thread = lib.thread(large, "the long fox thread");
    const int64_t big_session = lib.session(big_thread);
    for (int m = 0; m < 900; ++m)
      lib.message(big_session, m % 2 ? "assistant" : "user", kWords[m % 13] + " the fox w" + std::to_string(m % 41));
    const int64_t small = lib.project("Small export", "claude");
    for (int t = 0; t < 3; ++t) {
      const int64_t session = lib.session(lib.thread(small, "harbour " + std::to_string(t)));
      for (int m = 0; m < 200; ++m)
        lib.message(session, "user", "the harbour w" + std::to_string(m % 29) + " " + kWords[(m + t) % 14]);
    }
    ASSERT_TRUE(lib.conn().exec("COMMIT").ok());
    ASSERT_TRUE(rebuild_index_for_capsule(db).ok());
    ASSERT_FALSE(retrieve_all(db, {"fox"}).front().empty());

    ASSERT_TRUE(c.remove(db, large, big_thread).ok()) << c.what;
    const auto ours = retrieve_all(db, kQueries);
    const fs::path copy = fresh_dir / "copy.db";
    fs::copy_file(db, copy);
    ASSERT_TRUE(rebuild_index_for_capsule(copy).ok());
    EXPECT_TRUE(contents_of(db) == contents_of(copy)) << c.what;
    EXPECT_EQ(ours, retrieve_all(copy, kQueries)) << c.what;
    EXPECT_EQ(contents_of(db).doc_count, 600) << c.what;

    auto index = open_index_file(index_dir_for(db));
    ASSERT_TRUE(index.ok()) << index.error();
    auto meta = read_meta(*index);
    ASSERT_TRUE(meta.ok()) << meta.error();
    EXPECT_EQ(meta->slot_count, meta->doc_count) << c.what;
    auto status = get_index_status_for_capsule(db);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_FALSE(status->needs_rebuild) << c.what;
  }
}

}  // namespace
}  // namespace qm::storage::index
