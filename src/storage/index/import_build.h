// The index of a capsule built while an import writes into it, for a capsule that held no messages
// before: the import's transaction then writes every document the index will hold, so they are
// indexed as they are written, on the build's own threads, instead of read back after the commit.
// The index left is the one a rebuild right after the commit writes.
//
// While it builds, it holds the capsule's index handle from construction to install() or
// destruction, so no other use of the index in this process runs meanwhile; when it does not
// build, it lets the handle go in start(). Until install() the index directory holds no
// index file: a failed import, or a process killed on the way, leaves the index absent, and the
// next search rebuilds it from what was committed.
#pragma once

#include <filesystem>
#include <memory>
#include <thread>

#include "core/result.h"
#include "storage/index/documents.h"
#include "storage/sqlite.h"

namespace qm::storage::index {

class NewIndexFile;
class IndexSession;

class IndexBesideImport {
 public:
  explicit IndexBesideImport(const std::filesystem::path& db_path);
  ~IndexBesideImport();
  IndexBesideImport(const IndexBesideImport&) = delete;
  IndexBesideImport& operator=(const IndexBesideImport&) = delete;

  // Inside the import's transaction, after its first write and before its first message (so the
  // write lock is held): starts the build when the capsule holds no message yet, else leaves the
  // index to update_index_after_import. A build that fails on the way is dropped and never fails
  // the import; building() then is false and the caller rebuilds after the commit.
  Status start(sqlite::Connection& import);
  bool building() const { return file_ != nullptr; }
  // Each message the import writes, in ascending id order, with its content as stored.
  Status add(const DocumentRow& message);
  // Inside the transaction once every message is written: takes the count and the change log's
  // state as the commit leaves them, and finishes the file on a thread of its own while the
  // import writes the rest and commits.
  Status all_written(sqlite::Connection& import);
  // After the commit: waits for the file and puts it in place. On failure the index is absent.
  Status install();

 private:
  std::unique_ptr<IndexSession> session_;
  std::unique_ptr<NewIndexFile> file_;
  std::thread finishing_;
  Status finished_;
};

}  // namespace qm::storage::index
