// Rebuilding an open capsule's index from every message, and the new index file a rebuild or an
// import's build writes.
#pragma once

#include <memory>
#include <optional>

#include "core/folder_lock.h"
#include "core/result.h"
#include "storage/index/file/documents.h"
#include "storage/index/file/open_index.h"
#include "storage/index/upkeep/bulk_build.h"

namespace qm::storage::index {

// Empties the index directory and builds the index again from every message, once no other
// process rebuilds it.
Status rebuild_in_full(OpenIndex& handle, const BuildOptions& options = {});
// The same for a use that found the index missing or unusable, unless another process put a new
// index file in place while this one waited for its rebuild to end: false then, and that index
// serves.
Result<bool> rebuild_unless_replaced(OpenIndex& handle);
// The index directory's lock, once no other process holds it: while it is held no rebuild
// elsewhere replaces the index file. Then a rebuild under that lock.
Result<FolderLock> hold_index_dir(OpenIndex& handle);
Status rebuild_holding(OpenIndex& handle, FolderLock lock);

// A new index written under a temporary name in the emptied index directory, by a writer that
// holds the handle's lock and the directory's from create() to install(). Until it is installed
// the directory holds no index file, and dropping it unfinished removes the directory, so the next
// search rebuilds.
class NewIndexFile {
 public:
  // Empties the index directory and makes the new file in it; waits for another process's
  // rebuild to end when `wait`, else gives nothing while one runs.
  static Result<std::optional<NewIndexFile>> create(OpenIndex& handle, bool wait);
  // The same in the directory whose lock the caller took.
  static Result<NewIndexFile> create_locked(OpenIndex& handle, FolderLock lock);
  NewIndexFile(NewIndexFile&&) noexcept;
  NewIndexFile& operator=(NewIndexFile&&) = delete;
  ~NewIndexFile();

  // Then the documents in ascending message id order (documents.h), then commit() with the state
  // of the database that they are.
  Status start(const BuildOptions& options);
  Status add(const DocumentRow& doc);
  Status commit(const SourceState& state, int64_t db_messages);
  // Gives the committed file its real name and clears the change log up to its state.
  Status install();

 private:
  struct Parts;
  NewIndexFile(OpenIndex& handle, std::unique_ptr<Parts> parts);
  OpenIndex* handle_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace qm::storage::index
