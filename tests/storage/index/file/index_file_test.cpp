// The document table finds a message's document whatever order documents come and go in, and keeps
// its counts and shortest length exact as they do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <random>

#include "storage/index/file/index_file.h"
#include "storage/index/search/ranking.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

// An index file holding a table of `count` documents, message ids `step` apart, each 5 tokens long.
sqlite::Connection saved_table(const testing::TempDir& dir, int64_t count, int64_t step) {
  auto conn = sqlite::Connection::open(dir / "t.sqlite", sqlite::OpenMode::create_if_missing);
  EXPECT_TRUE(conn.ok());
  EXPECT_TRUE(create_index_schema(*conn).ok());
  DocTable docs;
  for (int64_t id = 1; id <= count; ++id) docs.add(id * step, 5);
  EXPECT_TRUE(conn->exec("BEGIN").ok());
  EXPECT_TRUE(docs.save(*conn).ok());
  EXPECT_TRUE(conn->exec("COMMIT").ok());
  return std::move(conn).value();
}

TEST(DocTable, FindsEveryMessageAfterAnyMixOfChanges) {
  DocTable docs;
  std::map<int64_t, std::pair<uint32_t, uint32_t>> model;  // message id -> document, length
  std::mt19937 rng(7);
  auto length = [&] { return std::uniform_int_distribution<uint32_t>(2, 400)(rng); };
  for (int64_t id = 1; id <= 12000; id += 1 + static_cast<int64_t>(rng() % 3)) {
    const uint32_t n = length();
    model[id] = {docs.add(id, n), n};
  }
  // Edits give a message a new document, out of message order; deletes free one.
  std::vector<int64_t> ids;
  for (const auto& [id, _] : model) ids.push_back(id);
  for (int round = 0; round < 9000; ++round) {
    const int64_t id = ids[rng() % ids.size()];
    auto it = model.find(id);
    if (it == model.end()) continue;
    docs.remove(it->second.first);
    if (rng() % 4 == 0) {
      model.erase(it);
    } else {
      const uint32_t n = length();
      it->second = {docs.add(id, n), n};
    }
  }

  int64_t tokens = 0;
  uint32_t shortest = UINT32_MAX;
  for (int64_t id : ids) {
    auto it = model.find(id);
    auto found = docs.doc_of(id);
    if (it == model.end()) {
      EXPECT_FALSE(found) << id;
      continue;
    }
    ASSERT_TRUE(found) << id;
    EXPECT_EQ(*found, it->second.first);
    EXPECT_EQ(docs.length(*found), it->second.second);
    tokens += it->second.second;
    shortest = std::min(shortest, it->second.second);
  }
  EXPECT_EQ(docs.live(), static_cast<int64_t>(model.size()));
  EXPECT_EQ(docs.total_tokens(), tokens);
  EXPECT_EQ(docs.smallest_norm(), bm25_length_norm(shortest, docs.average_length()));

  testing::TempDir dir;
  auto conn = sqlite::Connection::open(dir / "t.sqlite", sqlite::OpenMode::create_if_missing);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(create_index_schema(*conn).ok());
  ASSERT_TRUE(docs.save(*conn).ok());
  DocTable loaded;
  ASSERT_TRUE(loaded.load(*conn).ok());
  EXPECT_EQ(loaded.slots(), docs.slots());
  EXPECT_EQ(loaded.total_tokens(), docs.total_tokens());
  EXPECT_EQ(loaded.live(), docs.live());
  EXPECT_EQ(loaded.smallest_norm(), docs.smallest_norm());
  // A search names a few documents: only their chunks are read, and their ids are the saved ones.
  const std::vector<uint32_t> few = {3, 5, static_cast<uint32_t>(docs.slots() - 1)};
  ASSERT_TRUE(loaded.read_ids(*conn, few).ok());
  EXPECT_FALSE(loaded.ids_complete());
  for (uint32_t doc : few) EXPECT_EQ(loaded.message_id(doc), docs.message_id(doc)) << doc;
  ASSERT_TRUE(loaded.read_all_ids(*conn).ok());
  EXPECT_TRUE(loaded.ids_complete());
  for (const auto& [id, doc] : model) EXPECT_EQ(loaded.doc_of(id), doc.first) << id;
  for (uint32_t doc = 0; doc < docs.slots(); ++doc) ASSERT_EQ(loaded.message_id(doc), docs.message_id(doc)) << doc;

  // A loaded table makes its counts by length on its first change: taking out every shortest
  // document and adding others leaves both tables alike.
  DocTable fresh;
  ASSERT_TRUE(fresh.load(*conn).ok());
  ASSERT_TRUE(fresh.read_all_ids(*conn).ok());
  for (auto* table : {&docs, &fresh}) {
    for (const auto& [id, doc] : model) {
      if (doc.second == shortest) table->remove(doc.first);
    }
    table->add(20001, 1000);
    table->add(20002, shortest + 1);
  }
  EXPECT_EQ(fresh.live(), docs.live());
  EXPECT_EQ(fresh.total_tokens(), docs.total_tokens());
  EXPECT_EQ(fresh.smallest_norm(), docs.smallest_norm());
  EXPECT_EQ(fresh.smallest_norm(), bm25_length_norm(shortest + 1, docs.average_length()));
  EXPECT_EQ(fresh.doc_of(20002), docs.doc_of(20002));
}

// A change to a table whose ids are not all read is not saved: the unread ones would overwrite the
// stored ids of its chunk.
TEST(DocTable, SavesNoChunkWhoseIdsAreUnread) {
  testing::TempDir dir;
  sqlite::Connection conn = saved_table(dir, 600, 3);
  DocTable loaded;
  ASSERT_TRUE(loaded.load(conn).ok());
  loaded.remove(10);
  auto refused = loaded.save(conn);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the document table's message ids are not read");
  DocTable again;
  ASSERT_TRUE(again.load(conn).ok());
  ASSERT_TRUE(again.read_all_ids(conn).ok());
  EXPECT_EQ(again.doc_of(33), 10u);
}

// Appending reads only the ids of the last chunk: the new documents join it and then a chunk of
// their own, the table saves, and the chunks never read keep their stored ids, whether they are
// read afterwards one by one or all together.
TEST(DocTable, AppendsWithOnlyTheLastChunksIdsRead) {
  testing::TempDir dir;
  sqlite::Connection conn = saved_table(dir, 5000, 3);  // ids 3 to 15000, the last chunk part full
  DocTable loaded;
  ASSERT_TRUE(loaded.load(conn).ok());
  ASSERT_TRUE(loaded.read_last_ids(conn).ok());
  ASSERT_FALSE(loaded.ids_complete());
  for (int64_t i = 1; i <= 300; ++i) EXPECT_EQ(loaded.add(15000 + 3 * i, 4), static_cast<uint32_t>(4999 + i));
  ASSERT_TRUE(conn.exec("BEGIN").ok());
  ASSERT_TRUE(loaded.save(conn).ok());
  ASSERT_TRUE(conn.exec("COMMIT").ok());
  ASSERT_TRUE(loaded.read_ids(conn, {5, 5200}).ok());
  EXPECT_EQ(loaded.message_id(5), 18);
  EXPECT_EQ(loaded.message_id(5200), 15603);
  ASSERT_TRUE(loaded.read_all_ids(conn).ok());

  DocTable again;
  ASSERT_TRUE(again.load(conn).ok());
  ASSERT_TRUE(again.read_all_ids(conn).ok());
  EXPECT_EQ(again.live(), 5300);
  EXPECT_EQ(again.total_tokens(), 5000 * 5 + 300 * 4);
  for (const DocTable* table : {&loaded, &again}) {
    for (int64_t id = 3; id <= 15900; id += 3) {
      auto doc = table->doc_of(id);
      ASSERT_TRUE(doc) << id;
      EXPECT_EQ(*doc, static_cast<uint32_t>(id / 3 - 1)) << id;
    }
    EXPECT_FALSE(table->doc_of(4));
  }
}

// A table of a large capsule: arrays of megabytes, which are taken from the system apart from the
// heap, load, change, grow past the room they were given and load again.
TEST(DocTable, LargeTableKeepsEveryDocumentAcrossLoads) {
  testing::TempDir dir;
  const int64_t count = 300000;
  sqlite::Connection conn = saved_table(dir, count, 2);
  DocTable loaded;
  ASSERT_TRUE(loaded.load(conn).ok());
  ASSERT_EQ(loaded.live(), count);
  ASSERT_TRUE(loaded.read_ids(conn, {0, static_cast<uint32_t>(count - 1)}).ok());
  EXPECT_EQ(loaded.message_id(static_cast<uint32_t>(count - 1)), 2 * count);
  ASSERT_TRUE(loaded.read_all_ids(conn).ok());
  loaded.remove(*loaded.doc_of(2));
  const int64_t added = count / 4;  // more than the room kept for the session
  for (int64_t id = 1; id <= added; ++id) loaded.add(2 * count + id, 7);
  ASSERT_TRUE(conn.exec("BEGIN").ok());
  ASSERT_TRUE(loaded.save(conn).ok());
  ASSERT_TRUE(conn.exec("COMMIT").ok());

  DocTable again;
  ASSERT_TRUE(again.load(conn).ok());
  ASSERT_TRUE(again.read_all_ids(conn).ok());
  EXPECT_EQ(again.live(), count - 1 + added);
  EXPECT_EQ(again.total_tokens(), (count - 1) * 5 + added * 7);
  EXPECT_FALSE(again.doc_of(2));
  for (int64_t id : {int64_t{4}, count, 2 * count, 2 * count + 1, 2 * count + added}) {
    auto doc = again.doc_of(id);
    ASSERT_TRUE(doc) << id;
    EXPECT_EQ(again.message_id(*doc), id);
  }
}

// Chunk numbers that do not run from 0 up without a gap are refused before anything is sized by
// them: a stray number far out would otherwise ask for memory in proportion to it.
TEST(DocTable, RefusesChunksThatDoNotRunFromZero) {
  const char* damages[] = {
      "DELETE FROM doc_slots WHERE chunk = 0",
      "UPDATE doc_slots SET chunk = 1000000000000 WHERE chunk = 1",
      "INSERT INTO doc_slots (chunk, message_ids, lengths) VALUES (-5, x'', x'')",
  };
  for (const char* damage : damages) {
    testing::TempDir dir;
    sqlite::Connection conn = saved_table(dir, 3 * DocTable::kChunkSlots, 1);
    ASSERT_TRUE(conn.exec(damage).ok()) << damage;
    DocTable loaded;
    auto status = loaded.load(conn);
    ASSERT_FALSE(status.ok()) << damage;
    EXPECT_EQ(status.error(), "the document table is damaged") << damage;
  }
}

// Ids that do not fit their chunk's lengths are refused when they are read, whichever way.
TEST(DocTable, RefusesIdsThatDoNotFitTheirChunk) {
  testing::TempDir dir;
  sqlite::Connection conn = saved_table(dir, 3 * DocTable::kChunkSlots, 1);
  ASSERT_TRUE(conn.exec("UPDATE doc_slots SET message_ids = x'0102' WHERE chunk = 1").ok());
  for (bool all : {false, true}) {
    DocTable loaded;
    ASSERT_TRUE(loaded.load(conn).ok());
    auto status = all ? loaded.read_all_ids(conn) : loaded.read_ids(conn, {300});
    ASSERT_FALSE(status.ok()) << all;
    EXPECT_EQ(status.error(), "the document table is damaged") << all;
  }
}

// The share of the file's pages in the page cache, every page asked about.
double cached_share(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const auto size = static_cast<size_t>(std::filesystem::file_size(file));
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages((size + page - 1) / page);
  EXPECT_EQ(::mincore(map, size, pages.data()), 0);
  ::munmap(map, size);
  ::close(fd);
  size_t resident = 0;
  for (unsigned char p : pages) resident += p & 1;
  return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// An index file just written is in the page cache; one dropped from it is not, where the file
// system lets its pages go; a connection that may not map the file never takes it for one in memory.
TEST(IndexFile, TellsAFileInThePageCacheFromOneOnDisk) {
  testing::TempDir dir;
  sqlite::Connection conn = saved_table(dir, 80000, 1);  // about 1 MB
  const auto file = dir / "t.sqlite";
  ASSERT_TRUE(conn.exec("PRAGMA mmap_size = 0").ok());
  EXPECT_FALSE(mostly_cached(conn));
  ASSERT_TRUE(conn.exec("PRAGMA mmap_size = 268435456").ok());
  EXPECT_TRUE(mostly_cached(conn));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fdatasync(fd), 0);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
  if (cached_share(file) > 0.5) GTEST_SKIP() << "the file system keeps the file's pages in memory";
  EXPECT_FALSE(mostly_cached(conn));
}

}  // namespace
}  // namespace qm::storage::index
