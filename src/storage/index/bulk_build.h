// The rebuild's writer: while the caller reads documents, they are tokenized ahead on worker
// threads, one writing thread feeds the engine those tokens (through a tokenizer that replays them,
// so the engine does not tokenize again) and stores the documents, and a counting thread builds our
// term statistics from the same tokens, all side by side.
#pragma once

#include <memory>

#include "core/result.h"
#include "storage/index/documents.h"
#include "storage/index/index_file.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

class BulkBuilder {
 public:
  // Registers the replaying tokenizer on `index` before its engine table is created there.
  static Result<std::unique_ptr<BulkBuilder>> create(sqlite::Connection& index);
  ~BulkBuilder();

  // Queues a copy of the document for the writing thread, which writes them in order; waits while
  // it has enough queued. Errors are "Failed to add document: ..." texts, a write's failure
  // reported by the next call.
  Status add(const DocumentRow& doc);
  // Writes the rest, waits for the writing and the counting, then writes the term statistics and
  // the document table; the index connection is the caller's again once it returns.
  Result<DocTable> finish();

  struct Impl;

 private:
  explicit BulkBuilder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::storage::index
