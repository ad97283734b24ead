// Our own postings in the index database: one table for the words of the searchable fields and
// one for the scope tokens, each term's list in chunks (postings.h) keyed by its first document,
// so that a change reads and rewrites only the chunks it touches. The words' places (where each
// stands in each document, for phrases) are a table of their own with the same keys, chunk for
// chunk, so that reading a word's postings never reads its places.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "storage/index/postings/postings.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

enum class PostingTable { words, scope };

// What one change does to one term: documents leaving it and documents joining it (with their
// frequencies); both ascending, and every joining document is newer than any the term holds.
struct PostingEdit {
  std::vector<uint32_t> removed;
  std::vector<std::pair<uint32_t, uint32_t>> added;
  std::vector<std::string> added_places;  // words: each joining document's places, in the same order
};

class PostingStore {
 public:
  // Appends go into a last chunk of fewer bytes than this, or start a new one, so that a change
  // rewrites a row that fits in a page of the file with others.
  static constexpr size_t kTailBytes = 640;

  // Terms read are kept in memory, up to `cache_bytes`, until an edit changes them.
  static Result<PostingStore> prepare(sqlite::Connection& index, PostingTable table, size_t cache_bytes = 0);

  Result<std::shared_ptr<const TermPostings>> read_shared(std::string_view term);
  Result<TermPostings> read(std::string_view term);  // a copy
  // How many documents hold a term whose postings are one chunk; nothing when they are more.
  Result<std::optional<size_t>> one_chunk_size(std::string_view term);
  // Every term with its postings, in term order.
  Result<std::vector<std::pair<std::string, TermPostings>>> read_all();
  // Writes one chunk of a new term (the rebuild), with its places for words.
  Status write_chunk(std::string_view term, uint32_t first_doc, std::string_view bytes, std::string_view places = {});
  // Words: the stored places of the chunk that would hold the document, if any.
  Result<std::optional<PlacesChunk>> places_chunk(std::string_view term, uint32_t doc);
  // Applies an edit; returns whether the term still has documents.
  Result<bool> apply(std::string_view term, const PostingEdit& edit);

 private:
  using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
  struct LoadedChunk {
    int64_t key;  // its first document when it was stored
    Entries entries;
    bool changed;
    std::vector<std::string> places;  // words: per entry
    bool stored = true;               // a row of the table, not a chunk begun by this edit
    // Of its rows, when read with them (0 when not): rewritten by them, without a search by key.
    int64_t row = 0, places_row = 0;
  };
  Status load_places(std::string_view term, LoadedChunk& chunk);
  // Reads the row (first_doc, postings, rowid) the bound statement finds into `loaded` unless it
  // is there already; a null postings value is not read.
  Result<bool> load_chunk(sqlite::Statement& stmt, std::vector<LoadedChunk>& loaded);
  // Writes a changed chunk: in place while it keeps its key, else anew, as several if it grew.
  Status store_chunks(std::string_view term, const LoadedChunk& chunk);
  Status rewrite_chunk(std::string_view term, const LoadedChunk& chunk, std::string_view bytes,
                       std::string_view places);
  void keep(std::string_view term, const std::shared_ptr<const TermPostings>& postings);
  void forget(std::string_view term);

  sqlite::Statement all_, tail_, containing_, erase_, insert_, update_, update_row_, any_, every_;
  bool has_places_ = false;
  sqlite::Statement places_at_, places_containing_, erase_places_, insert_places_, update_places_, update_places_row_;

  struct Kept {
    std::shared_ptr<const TermPostings> postings;
    std::list<std::string>::iterator recent;
  };
  size_t cache_limit_ = 0, cached_bytes_ = 0;
  std::unordered_map<std::string, Kept> cache_;
  std::list<std::string> recent_;  // most recently read first
};

}  // namespace qm::storage::index
