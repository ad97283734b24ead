// The rebuild's writer: documents are tokenized ahead on worker threads, the one writer feeds the
// engine those tokens (through a tokenizer that replays them, so the engine does not tokenize
// again) and stores the documents, and a counting thread builds our term statistics from the same
// tokens, all side by side.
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

  // Queues a copy of the document; writes the documents whose tokens are ready, in order.
  // Errors are "Failed to add document: ..." texts.
  Status add(const DocumentRow& doc);
  // Writes the rest, waits for the counting and writes the term statistics and the document table.
  Result<DocTable> finish();

  struct Impl;

 private:
  explicit BulkBuilder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::storage::index
