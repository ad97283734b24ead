// The import command's index: built beside the import into a capsule without messages, taken in
// or rebuilt after it otherwise; in every case the index left is the one a rebuild writes.
#include "services/ai_import.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "core/fault_points.h"
#include "core/file_io.h"
#include "storage/index/file/index_file.h"
#include "storage/index/file/open_index.h"
#include "storage/index/index.h"
#include "support/capsule_db.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

namespace qm::services::ai_import {
namespace {

namespace fs = std::filesystem;
namespace index = storage::index;
using json::Json;

struct Capsule {
  testing::TempDir dir;
  fs::path db = testing::make_capsule_db(dir.path());

  // The index file's bytes once every handle on it is closed (and its log folded in).
  std::string index_bytes() {
    index::release_open_indexes();
    auto bytes = read_whole_file(index::index_dir_for(db) / index::kIndexFileName);
    EXPECT_TRUE(bytes.ok()) << bytes.error();
    return bytes.ok() ? *bytes : std::string();
  }

  std::vector<int64_t> hits(const std::string& query) {
    auto found = index::search_index_for_capsule_scoped(db, query, 100, std::nullopt, std::nullopt);
    EXPECT_TRUE(found.ok()) << found.error();
    std::vector<int64_t> out;
    if (found.ok()) {
      for (const auto& h : *found) out.push_back(h.message_id);
    }
    return out;
  }
};

// Messages that a rebuild reads differently from how they were written (a context pack cut away,
// words of other scripts, a word longer than a term kept inline), and ones the import skips.
fs::path write_export(const fs::path& dir, const std::string& name, int conversations) {
  std::vector<Json> list;
  for (int c = 0; c < conversations; ++c) {
    const std::string n = std::to_string(c);
    list.push_back(testing::chatgpt_conversation(
        "Harbour plans " + n, 1700000000 + c,
        {{"user", "lantern " + n + " über café naïve", Json(1700000001 + c)},
         {"assistant", "[[CONTEXT_PACK]]\nhidden pack words\n[[/CONTEXT_PACK]]\n---\nthe lantern answer " + n,
          Json(1700000002 + c)},
         {"system", "setup words", Json(1)},
         {"user", " \n ", Json(3)},
         {"assistant", "supercalifragilisticexpialidocious harbour " + std::string(40, 'x'), Json(4)}}));
  }
  const fs::path file = dir / name;
  testing::write_file(file, testing::chatgpt_export(list));
  return file;
}

int64_t message_count(const fs::path& db) {
  auto conn = sqlite::Connection::open(db);
  EXPECT_TRUE(conn.ok());
  auto n = conn->query_one("SELECT COUNT(*) FROM messages", [](const sqlite::Statement& s) { return s.get_int64(0); });
  return n.ok() ? *n : -1;
}

TEST(ImportIndex, IntoAnEmptyCapsuleLeavesTheIndexARebuildWrites) {
  Capsule capsule;
  auto summary = import_ai_export(capsule.db, "chatgpt", write_export(capsule.dir.path(), "a.json", 40).string());
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(*summary, "Imported 40 ChatGPT conversations and 0 media assets.");
  auto status = index::get_index_status_for_capsule(capsule.db);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->indexed_docs, 120);
  EXPECT_EQ(status->db_messages, 120);
  EXPECT_FALSE(status->needs_rebuild);
  EXPECT_FALSE(fs::exists(index::index_dir_for(capsule.db) / index::kBuildingFileName));
  EXPECT_EQ(capsule.hits("hidden").size(), 0u);
  EXPECT_EQ(capsule.hits("lantern").size(), 80u);
  EXPECT_EQ(capsule.hits("\"über café\"").size(), 40u);
  const std::vector<int64_t> long_word = capsule.hits("supercalifragilisticexpialidocious");
  EXPECT_EQ(long_word.size(), 40u);

  const std::string beside = capsule.index_bytes();
  ASSERT_TRUE(index::rebuild_index_for_capsule(capsule.db).ok());
  EXPECT_TRUE(capsule.index_bytes() == beside) << "the index built beside the import differs from a rebuild";
  EXPECT_EQ(capsule.hits("supercalifragilisticexpialidocious"), long_word);

  // Into a capsule that holds messages, the index takes the new ones in after the commit.
  ASSERT_TRUE(import_ai_export(capsule.db, "chatgpt", write_export(capsule.dir.path(), "b.json", 3).string()).ok());
  status = index::get_index_status_for_capsule(capsule.db);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->indexed_docs, 129);
  EXPECT_FALSE(status->needs_rebuild);
  EXPECT_EQ(capsule.hits("lantern").size(), 86u);
}

TEST(ImportIndex, AnIndexThatCannotBePutInPlaceIsRebuiltAfterTheCommit) {
  Capsule capsule;
  int reached = 0;
  fault_points::set_handler([&](std::string_view step) -> Status {
    if (step != "rebuild_index: built beside the index") return {};
    return ++reached == 1 ? err("rename refused") : Status{};
  });
  auto summary = import_ai_export(capsule.db, "chatgpt", write_export(capsule.dir.path(), "a.json", 5).string());
  fault_points::set_handler(nullptr);
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(reached, 2);  // beside the import, then the rebuild
  auto status = index::get_index_status_for_capsule(capsule.db);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->indexed_docs, 15);
  EXPECT_FALSE(status->needs_rebuild);
}

TEST(ImportIndex, AFailedImportLeavesNoIndexOfWhatItWrote) {
  Capsule capsule;
  // Conversations are written as they are read, so the reading fails after some were indexed.
  std::string text = testing::chatgpt_export({testing::chatgpt_conversation("One", 0, {{"user", "lantern one"}}),
                                              testing::chatgpt_conversation("Two", 0, {{"user", "lantern two"}})});
  text.resize(text.size() - 2);
  const fs::path broken = capsule.dir / "broken.json";
  testing::write_file(broken, text);
  auto summary = import_ai_export(capsule.db, "chatgpt", broken.string());
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(message_count(capsule.db), 0);
  EXPECT_FALSE(fs::exists(index::index_dir_for(capsule.db) / index::kIndexFileName));
  EXPECT_FALSE(fs::exists(index::index_dir_for(capsule.db) / index::kBuildingFileName));
  // The next search builds the index from what was committed: nothing.
  ASSERT_TRUE(index::rebuild_index_for_capsule(capsule.db).ok());
  EXPECT_EQ(capsule.hits("lantern"), std::vector<int64_t>{});
}

TEST(ImportIndex, AnImportIntoACapsuleWithMessagesLeavesTheIndexFreeMeanwhile) {
  Capsule capsule;
  ASSERT_TRUE(import_ai_export(capsule.db, "chatgpt", write_export(capsule.dir.path(), "a.json", 2).string()).ok());
  std::optional<index::IndexBesideImport> beside;
  beside.emplace(capsule.db);
  auto conn = sqlite::Connection::open(capsule.db);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(conn->exec("BEGIN IMMEDIATE").ok());
  ASSERT_TRUE(beside->start(*conn).ok());
  EXPECT_FALSE(beside->building());
  // Another thread's use of the index does not wait for the import to end.
  auto status = std::async(std::launch::async, [&] { return index::get_index_status_for_capsule(capsule.db); });
  const bool answered = status.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ASSERT_TRUE(conn->exec("ROLLBACK").ok());
  EXPECT_TRUE(answered);
  beside.reset();  // lets a waiting thread go
  auto s = status.get();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->indexed_docs, 6);
}

}  // namespace
}  // namespace qm::services::ai_import
