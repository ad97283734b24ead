// Term statistics kept beside the engine's own index: for every term of the three searchable
// fields together, the documents that hold it with how often (postings.h); for every scope token
// its documents; and for every document its message id and its length in tokens. They let a search
// of plain words bound what each word can still add to a score and skip the messages that can no
// longer reach the best hits, without letting the engine score every match.
//
// Documents are numbered 0, 1, ... in ascending message id order (the engine's document order).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

#include "core/result.h"
#include "storage/index/fts5.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// The scope column's token for a project ('p') or thread ('t') id: "p12", "tm3" for -3.
std::string scope_token(char kind, int64_t id);

struct DocTable {
  std::vector<int64_t> message_ids;
  std::vector<uint32_t> lengths;  // tokens over every indexed column, the scope included
  int64_t total_tokens = 0;
};

// Tokens the scope column adds to every document.
inline constexpr uint32_t kScopeTokensPerDoc = 2;

// Counts the terms of documents given in ascending message id order. The documents are copied in
// batches to a worker thread that does the counting, so the engine's own indexing on the calling
// thread and ours run side by side.
class TermStatsBuilder {
 public:
  explicit TermStatsBuilder(Tokenizer tokenizer);
  ~TermStatsBuilder();
  TermStatsBuilder(const TermStatsBuilder&) = delete;
  TermStatsBuilder& operator=(const TermStatsBuilder&) = delete;

  void add(int64_t message_id, int64_t project_id, int64_t thread_id, std::string_view project_name,
           std::string_view thread_title, std::string_view content);

  // Waits for the worker, writes the tables `terms` and `scope_terms` and returns the document table.
  Result<DocTable> write(sqlite::Connection& index);

 private:
  struct Batch;
  class Counter;
  struct Worker;

  void hand_over();

  std::unique_ptr<Batch> batch_;
  std::unique_ptr<Worker> worker_;
};

}  // namespace qm::storage::index
