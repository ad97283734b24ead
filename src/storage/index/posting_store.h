// Our own postings in the index database: one table for the words of the searchable fields and
// one for the scope tokens, each term's list in chunks (postings.h) keyed by its first document,
// so that a change reads and rewrites only the chunks it touches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "storage/index/postings.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

enum class PostingTable { words, scope };

// What one change does to one term: documents leaving it and documents joining it (with their
// frequencies); both ascending, and every joining document is newer than any the term holds.
struct PostingEdit {
  std::vector<uint32_t> removed;
  std::vector<std::pair<uint32_t, uint32_t>> added;
};

class PostingStore {
 public:
  static Result<PostingStore> prepare(sqlite::Connection& index, PostingTable table);

  Result<TermPostings> read(std::string_view term);
  // How many documents hold a term whose postings are one chunk; nothing when they are more.
  Result<std::optional<size_t>> one_chunk_size(std::string_view term);
  // Every term with its postings, in term order.
  Result<std::vector<std::pair<std::string, TermPostings>>> read_all();
  // Writes one chunk of a new term (the rebuild).
  Status write_chunk(std::string_view term, uint32_t first_doc, std::string_view bytes);
  // Applies an edit; returns whether the term still has documents.
  Result<bool> apply(std::string_view term, const PostingEdit& edit);

 private:
  using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
  Result<bool> load_chunk(sqlite::Statement& stmt, std::vector<std::pair<int64_t, Entries>>& loaded);
  Status insert_chunks(std::string_view term, const Entries& entries);

  sqlite::Statement all_, last_, containing_, erase_, insert_, any_, every_;
};

}  // namespace qm::storage::index
