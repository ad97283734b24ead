// What an index holds, as plain values that two indexes can be compared by: the stored documents,
// every term's and scope token's documents (by message id) with frequencies, and the counts; and
// the replies of `retrieve` for a fixed set of queries in every mode.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "retrieval/retrieval.h"
#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/index/postings/postings.h"

namespace qm::storage::index::testing_support {

using Postings = std::map<std::string, std::vector<std::pair<int64_t, uint32_t>>>;
using Places = std::map<std::string, std::vector<std::pair<int64_t, std::vector<uint64_t>>>>;

// Equality compares every member, and the vectors in order, so the lists must be filled in a fixed
// order. Document numbers are not kept here: an edit gives a message a new document, so an updated
// index and a rebuilt one may number the same messages differently.
struct IndexContents {
  std::vector<std::vector<std::string>> stored;
  Postings words, scope;
  Places places;
  int64_t doc_count = 0, token_count = 0, db_messages = 0;
  bool operator==(const IndexContents&) const = default;
};

// `docs` must have all its ids read, as each document number is turned into a message id here. A
// term can span several rows, one per first_doc, and out[term] joins them into one list. The table
// name is joined into the text because SQL cannot bind a name as a parameter.
inline Postings read_postings(sqlite::Connection& index, const DocTable& docs, const std::string& table) {
  Postings out;
  auto rows = index.query("SELECT term, postings FROM " + table + " ORDER BY term, first_doc",
                          [](const sqlite::Statement& s) { return std::pair(s.get_text(0), s.get_blob(1)); });
  EXPECT_TRUE(rows.ok()) << rows.error();
  for (auto& [term, bytes] : *rows) {
    auto list = PostingList::parse(bytes);
    EXPECT_TRUE(list.ok()) << list.error();
    list->for_each([&](uint32_t doc, uint32_t f) { out[term].emplace_back(docs.message_id(doc), f); });
  }
  // Postings come in document order, which edits pull away from message order: if message 1 is
  // edited after message 2 was added, the list reads 2, 1 and is sorted to 1, 2.
  for (auto& [term, list] : out) std::sort(list.begin(), list.end());
  return out;
}

// Every word's places by message id; each chunk of places holds the documents of its postings chunk.
inline Places read_places(sqlite::Connection& index, const DocTable& docs) {
  Places out;
  auto rows = index.query(
      "SELECT p.term, p.postings, l.places FROM term_postings p JOIN term_places l USING (term, first_doc) "
      "ORDER BY p.term, p.first_doc",
      [](const sqlite::Statement& s) { return std::tuple(s.get_text(0), s.get_blob(1), s.get_blob(2)); });
  EXPECT_TRUE(rows.ok()) << rows.error();
  size_t chunks = 0;
  for (auto& [term, postings, bytes] : *rows) {
    // Counted before the parse check, so a chunk that does not parse is not reported a second time
    // as a missing one.
    ++chunks;
    auto list = PostingList::parse(postings);
    auto places = PlacesChunk::parse(bytes);
    EXPECT_TRUE(list.ok() && places.ok());
    if (!list.ok() || !places.ok()) continue;
    // The loop below looks up only documents that have postings, so an extra entry in the places
    // would show up only here.
    EXPECT_EQ(places->entries().size(), list->size()) << term;
    list->for_each([&](uint32_t doc, uint32_t frequency) {
      std::vector<uint64_t> decoded;
      auto at = places->places_of(doc);
      EXPECT_TRUE(at && decode_places(*at, decoded)) << term;
      // A word that occurs three times in a document must have exactly three places there.
      EXPECT_EQ(decoded.size(), frequency) << term;
      out[term].emplace_back(docs.message_id(doc), decoded);
    });
  }
  // The join drops a chunk that has no partner in the other table. With 3 postings chunks and 2
  // places chunks it yields 2 rows, and the first count then fails with 3 against 2.
  auto postings_chunks =
      index.query_one("SELECT COUNT(*) FROM term_postings", [](const sqlite::Statement& s) { return s.get_int64(0); });
  auto places_chunks =
      index.query_one("SELECT COUNT(*) FROM term_places", [](const sqlite::Statement& s) { return s.get_int64(0); });
  EXPECT_EQ(*postings_chunks, static_cast<int64_t>(chunks));
  EXPECT_EQ(*places_chunks, static_cast<int64_t>(chunks));
  for (auto& [term, list] : out) std::sort(list.begin(), list.end());
  return out;
}

// Reads the index as it stands and does not rebuild it; if it cannot be opened, the test fails and
// the result is empty. The ids must be read before the postings and places, which are translated
// through them.
inline IndexContents contents_of(const std::filesystem::path& db) {
  IndexContents c;
  auto index = open_index_file(index_dir_for(db));
  EXPECT_TRUE(index.ok()) << index.error();
  if (!index.ok()) return c;
  auto rows = index->query(
      "SELECT message_id, thread_id, project_id, project_name, thread_title, content, created_at, scope FROM stored "
      "ORDER BY message_id",
      [](const sqlite::Statement& s) {
        std::vector<std::string> row;
        // The bound must match the eight columns selected above.
        for (int i = 0; i < 8; ++i) row.push_back(s.get_text(i));
        return row;
      });
  EXPECT_TRUE(rows.ok()) << rows.error();
  c.stored = *rows;
  DocTable docs;
  EXPECT_TRUE(docs.load(*index).ok());
  EXPECT_TRUE(docs.read_all_ids(*index).ok());
  c.words = read_postings(*index, docs, "term_postings");
  c.scope = read_postings(*index, docs, "scope_postings");
  c.places = read_places(*index, docs);
  auto meta = read_meta(*index);
  EXPECT_TRUE(meta.ok()) << meta.error();
  c.doc_count = meta->doc_count;
  c.token_count = meta->token_count;
  c.db_messages = meta->db_messages;
  // The counts in the record must agree with those the document table works out from its own
  // documents.
  EXPECT_EQ(docs.live(), c.doc_count);
  EXPECT_EQ(docs.total_tokens(), c.token_count);
  return c;
}

// One reply of `retrieve` as text, scores as the bits of the 32-bit float.
inline std::string describe(const Result<retrieval::RetrievalResult>& r) {
  if (!r.ok()) return "error: " + r.error();
  std::string out;
  for (const auto& h : r->hits) {
    // std::to_string on a float prints six decimals, so 0.1234561 and 0.1234564 would look alike;
    // their bits differ, and only identical scores compare equal.
    out += std::to_string(h.message_id) + "|" + std::to_string(h.thread_id) + "|" + std::to_string(h.project_id) + "|" +
           h.project_name + "|" + h.thread_title + "|" + h.content + "|" + h.created_at + "|" +
           std::to_string(std::bit_cast<uint32_t>(h.score));
    if (h.score_components) {
      for (float f : {h.score_components->lexical_norm, h.score_components->coverage, h.score_components->recency}) {
        out += "|" + std::to_string(std::bit_cast<uint32_t>(f));
      }
    }
    out += "\n";
  }
  return out;
}

// Gives six replies per query, three modes by two limits, in a fixed order, so two results can be
// compared item by item. Each starts with its query, mode and limit, which tells a mismatch apart.
inline std::vector<std::string> retrieve_all(const std::filesystem::path& db, const std::vector<std::string>& queries,
                                             const std::optional<std::vector<int64_t>>& projects = std::nullopt) {
  std::vector<std::string> out;
  for (const auto& q : queries) {
    for (auto mode : {retrieval::RetrievalMode::lexical, retrieval::RetrievalMode::hybrid,
                      retrieval::RetrievalMode::semantic_only}) {
      for (uint64_t top_k : {3u, 50u}) {
        retrieval::RetrievalRequest request;
        request.query = q;
        request.mode = mode;
        request.top_k = top_k;
        request.scope.project_ids = projects;
        out.push_back(q + " / " + std::to_string(static_cast<int>(mode)) + " / " + std::to_string(top_k) + "\n" +
                      describe(retrieval::retrieve_from_capsule(db, request)));
      }
    }
  }
  return out;
}

}  // namespace qm::storage::index::testing_support
