#include "storage/index/index.h"

#include "core/caught.h"
#include "storage/index/text/message_text.h"
#include "storage/index/upkeep/rebuild.h"
#include "storage/index/upkeep/source_changes.h"

namespace qm::storage::index {
// The handle's lock comes before the database's write lock, in the order every writer of the
// index takes them.
IndexBesideImport::IndexBesideImport(const std::filesystem::path& db_path)
    : session_(std::make_unique<IndexSession>(open_index_for(db_path))) {}

// An unfinished build removes its directory as it goes; the lock goes after it.
IndexBesideImport::~IndexBesideImport() {
  if (finishing_.joinable()) finishing_.join();
  file_.reset();
}

// A build that fails on the way is dropped (its directory goes with it) and the import goes on:
// the rebuild after the commit then takes its place and reports what fails.
Status IndexBesideImport::start(sqlite::Connection& import) {
  QM_TRY(bool any, holds_messages(import));
  // Nothing to build: the handle is free for other uses while the import goes on.
  if (any) {
    session_.reset();
    return {};
  }
  // Never waits for another process's rebuild while holding the capsule's write lock, which that
  // rebuild may need: the index is then taken in after the commit.
  auto file = NewIndexFile::create(**session_, false);
  if (!file.ok() || !*file) return {};
  file_ = std::make_unique<NewIndexFile>(std::move(**file));
  if (!file_->start({}).ok()) file_.reset();
  return {};
}

Status IndexBesideImport::add(const DocumentRow& message) {
  if (!file_) return {};
  DocumentRow doc = message;
  // As view_document_row gives it, so that the documents are those a rebuild reads.
  doc.content = indexed_text(message.content);
  if (!file_->add(doc).ok()) file_.reset();
  return {};
}

Status IndexBesideImport::all_written(sqlite::Connection& import) {
  if (!file_ || finishing_.joinable()) return {};
  auto state = read_source_state(import);
  auto messages = count_messages(import);
  if (!state.ok() || !messages.ok()) {
    file_.reset();
    return {};
  }
  // A build that cannot be finished beside the import gives way to the rebuild after it.
  Status started = catching([&]() -> Status {
    finishing_ =
        std::thread([this, s = *state, n = *messages] { finished_ = catching([&] { return file_->commit(s, n); }); });
    return {};
  });
  if (!started.ok()) file_.reset();
  return {};
}

Status IndexBesideImport::install() {
  if (!file_) return {};
  if (!finishing_.joinable()) return err("Failed to commit index: the import did not finish");
  finishing_.join();
  Status installed = finished_.ok() ? file_->install() : finished_;
  file_.reset();
  return installed;
}

}  // namespace qm::storage::index
