// The document table finds a message's document whatever order documents come and go in, and keeps
// its counts and shortest length exact as they do.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage/index/index_file.h"
#include "storage/index/ranking.h"
#include "support/test_support.h"

namespace qm::storage::index {
namespace {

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
  for (const auto& [id, doc] : model) EXPECT_EQ(loaded.doc_of(id), doc.first) << id;

  // A loaded table makes its counts by length on its first change: taking out every shortest
  // document and adding others leaves both tables alike.
  DocTable fresh;
  ASSERT_TRUE(fresh.load(*conn).ok());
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

}  // namespace
}  // namespace qm::storage::index
