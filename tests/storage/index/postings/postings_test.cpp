// A term's chunks read into one shared array decode as each one did on its own, a span that does
// not fit its array is damage, and a list read from the index file comes back whole whatever
// its size.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "storage/index/file/index_file.h"
#include "storage/index/postings/posting_store.h"
#include "storage/index/postings/postings.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

// Documents from `first`, `step` apart, with frequencies 1 to 7 in turn.
Entries entries_from(uint32_t first, uint32_t count, uint32_t step) {
  Entries out;
  for (uint32_t i = 0; i < count; ++i) out.emplace_back(first + i * step, 1 + i % 7);
  return out;
}

std::string encoded(const Entries& entries) {
  PostingWriter w;
  for (const auto& [doc, frequency] : entries) w.add(doc, frequency);
  return w.finish();
}

Entries decoded(const TermPostings& postings) {
  Entries out;
  postings.for_each([&](uint32_t doc, uint32_t frequency) { out.emplace_back(doc, frequency); });
  return out;
}

TEST(PostingList, ChunksSharingOneArrayReadAsTheirOwn) {
  const std::vector<Entries> chunks = {entries_from(3, 1024, 2), entries_from(5000, 300, 5), entries_from(9000, 1, 1)};
  auto bytes = std::make_shared<PostingBytes>();
  std::vector<std::pair<size_t, size_t>> spans;
  Entries all;
  for (const auto& c : chunks) {
    const std::string one = encoded(c);
    spans.emplace_back(bytes->size(), one.size());
    bytes->insert(bytes->end(), one.begin(), one.end());
    all.insert(all.end(), c.begin(), c.end());
  }
  std::shared_ptr<const PostingBytes> shared = std::move(bytes);
  TermPostings postings;
  for (const auto& [at, size] : spans) {
    auto chunk = PostingList::parse(shared, at, size);
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    postings.add_chunk(std::move(chunk).value());
  }
  shared.reset();  // the lists keep their bytes
  const TermPostings copy = postings;
  EXPECT_EQ(decoded(copy), all);
  for (const auto& [doc, frequency] : all) ASSERT_EQ(copy.frequency_of(doc), frequency) << doc;
  EXPECT_EQ(copy.frequency_of(4), 0u);
  EXPECT_EQ(copy.frequency_of(9001), 0u);
  TermPostings::Cursor cursor(copy);
  cursor.seek(5010);
  ASSERT_FALSE(cursor.done());
  EXPECT_EQ(cursor.doc(), 5010u);
}

TEST(PostingList, SpanOutsideItsArrayOrCutShortIsDamage) {
  const std::string one = encoded(entries_from(0, 200, 3));
  auto shared = std::make_shared<const PostingBytes>(one.begin(), one.end());
  const struct {
    const char* what;
    size_t at, size;
  } cases[] = {
      {"past the end", one.size() + 1, 0},
      {"longer than the array", 1, one.size()},
      {"wrapping around", 8, SIZE_MAX - 4},
      {"cut inside the block table", 0, 6},
      {"empty", 0, 0},
  };
  for (const auto& c : cases) {
    auto parsed = PostingList::parse(shared, c.at, c.size);
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_EQ(parsed.error(), "term statistics are damaged") << c.what;
  }
  EXPECT_TRUE(PostingList::parse(shared, 0, one.size()).ok());
  EXPECT_FALSE(PostingList::parse(std::string_view(one).substr(0, 3)).ok());
}

// A token in most documents of a large capsule: megabytes of chunks, read into one array that
// grows past the heap's sizes.
TEST(PostingStore, ReadsAListOfMegabytesWhole) {
  testing::TempDir dir;
  auto conn = sqlite::Connection::open(dir / "t.sqlite", sqlite::OpenMode::create_if_missing);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(create_index_schema(*conn).ok());
  auto store = PostingStore::prepare(*conn, PostingTable::scope, size_t{64} << 20);
  ASSERT_TRUE(store.ok()) << store.error();
  ASSERT_TRUE(conn->exec("BEGIN").ok());
  Entries all;
  for (uint32_t first = 0; all.size() < 900000; first += 3 * TermPostings::kChunkEntries) {
    const Entries chunk = entries_from(first, TermPostings::kChunkEntries, 3);
    ASSERT_TRUE(store->write_chunk("common", first, encoded(chunk)).ok());
    all.insert(all.end(), chunk.begin(), chunk.end());
  }
  ASSERT_TRUE(store->write_chunk("rare", 7, encoded({{7, 2}})).ok());
  ASSERT_TRUE(conn->exec("COMMIT").ok());

  for (int read = 0; read < 2; ++read) {  // from the file, then from what the store keeps
    auto common = store->read_shared("common");
    ASSERT_TRUE(common.ok()) << common.error();
    ASSERT_EQ((*common)->size(), all.size());
    EXPECT_EQ(decoded(**common), all);
  }
  auto rare = store->read("rare");
  ASSERT_TRUE(rare.ok()) << rare.error();
  EXPECT_EQ(decoded(*rare), (Entries{{7, 2}}));
  auto absent = store->read("absent");
  ASSERT_TRUE(absent.ok()) << absent.error();
  EXPECT_EQ(absent->size(), 0u);
}

}  // namespace
}  // namespace qm::storage::index
