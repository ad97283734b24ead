// The rebuild's writer: while the caller reads documents, they are tokenized ahead on worker
// threads, one writing thread stores the documents, and counting threads build the postings and
// places from those tokens (each thread the terms of its part), all side by side; each text is
// tokenized once.
#pragma once

#include <memory>

#include "core/result.h"
#include "storage/index/documents.h"
#include "storage/index/index_file.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

// How many threads tokenize ahead and how many count; tests vary them (0 restores a default).
void set_build_threads(size_t tokenizing, size_t counting);

class BulkBuilder {
 public:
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
