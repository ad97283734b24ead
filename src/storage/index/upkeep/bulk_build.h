// The rebuild's writer: while the caller reads documents, they are tokenized ahead on worker
// threads, one writing thread stores the documents, and counting threads build the postings and
// places from those tokens (each thread the terms of its part), all side by side; each text is
// tokenized once.
#pragma once

#include <memory>

#include "core/result.h"
#include "storage/index/file/documents.h"
#include "storage/index/file/index_file.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// How a build spreads its work: the threads that tokenize ahead and the threads that count (each
// a part of the terms), and the most text a batch handed between them holds; 0 lets the build
// choose for the machine.
struct BuildOptions {
  size_t tokenizing_threads = 0;
  size_t counting_threads = 0;
  size_t batch_text_bytes = 0;
};

class BulkBuilder {
 public:
  static Result<std::unique_ptr<BulkBuilder>> create(sqlite::Connection& index, const BuildOptions& options = {});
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
