// The index's terms: for every term of the three searchable fields together, the documents that
// hold it with how often and where (posting_store.h) and the most one document can get from it;
// for every scope token its documents; and for every document its message id and its length in
// tokens (index_file.h). They let a search of plain words bound what each word can still add to a
// score and skip the messages that can no longer reach the best hits, and phrases be matched.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/index/file/index_file.h"
#include "storage/index/text/fts5.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// The scope column's token for a project ('p') or thread ('t') id: "p12", "tm3" for -3.
std::string scope_token(char kind, int64_t id);

// Tokens the scope column adds to every document.
inline constexpr uint32_t kScopeTokensPerDoc = 2;

// One document's terms: each distinct token of its three searchable fields with its frequency, in
// byte order, with its places (PlacesWriter's bytes), and its length in tokens over every indexed
// column, the scope included.
struct DocTerms {
  std::vector<std::pair<std::string, uint32_t>> terms;
  std::vector<std::string> places;  // per term
  uint32_t length = 0;
};
DocTerms count_terms(const Tokenizer& tokenizer, std::string_view project_name, std::string_view thread_title,
                     std::string_view content);

// The most a document of the given frequency and length normalisation gets from a term, before its
// inverse document frequency. Searches scale a stored bound by the average length it was taken
// at, so it stays an upper bound as the average moves.
double term_part(uint32_t frequency, double length_norm);
double scaled_bound(double max_part, double part_average, double average_now);

// A word's bound as the terms table keeps it: the most it adds to one document's score before its
// inverse document frequency (term_part), and the average length the bound was taken at.
struct TermBound {
  double max_part = 0, part_average = 0;
};

// The terms table on one connection: searches read it, the upkeep keeps it change by change.
class TermBounds {
 public:
  static Result<TermBounds> prepare(sqlite::Connection& index);
  // Nothing for a word without a bound on record.
  Result<std::optional<TermBound>> read(std::string_view term);
  Status put(std::string_view term, const TermBound& bound);  // replaces the word's bound
  Status drop(std::string_view term);

 private:
  sqlite::Statement read_, put_, drop_;
};

// The hash a term is counted under; it also picks the part of the terms it belongs to.
uint64_t term_hash(std::string_view term);

// Counts the terms of documents given in ascending message id order, from their tokens, and
// writes the terms, the postings and the document table of a new index. The terms are split
// into parts by their hash, each counted apart (by a thread of its own): every part sees every
// document, and only part 0 keeps the documents and their scope.
class TermCounter {
 public:
  explicit TermCounter(size_t parts = 1);
  size_t parts() const;
  size_t part_of(uint64_t hash) const;
  ~TermCounter();
  TermCounter(const TermCounter&) = delete;
  TermCounter& operator=(const TermCounter&) = delete;

  // A document: begin, then every token of the three searchable fields in order, each with its
  // place (place_of: column 0 the project name, 1 the thread title, 2 the content, and its number
  // within the column), then end with its length.
  uint32_t begin_document(int64_t project_id, int64_t thread_id, size_t part = 0);
  // A token of the part its hash gives, at most kMaxTokenBytes long.
  void count(uint32_t doc, std::string_view token, uint64_t hash, uint64_t place);
  void end_document(int64_t message_id, uint32_t length, size_t part = 0);

  // Once every part has every document: encodes the postings and finds each term's bound, the
  // parts side by side, and writes them; no document may be added after it.
  Status write(sqlite::Connection& index);
  DocTable& docs();

 private:
  class Table;
  class EncodedRuns;

  std::vector<std::unique_ptr<Table>> parts_;
};

}  // namespace qm::storage::index
