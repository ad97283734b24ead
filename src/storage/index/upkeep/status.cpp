#include <sys/stat.h>

#include "core/time.h"
#include "storage/index/file/index_file.h"
#include "storage/index/index.h"
#include "storage/index/upkeep/source_changes.h"
#include "storage/index/upkeep/status.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> modification_time(const struct stat& st) {
  Timestamp t{std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
  return format_rfc3339(t, UtcSuffix::offset);
}

Result<int64_t> counted_messages(sqlite::Connection& db) {
  auto count = count_messages(db);
  if (!count.ok()) return err("Failed to count DB messages: " + count.error());
  return *count;
}

// The message count and whether the index missed a change to messages, from the index's record
// and the change log since, without counting the messages while the log tells.
Result<Freshness> freshness_of(sqlite::Connection& db, const IndexMeta& meta) {
  auto counted = [&](bool behind) -> Result<Freshness> {
    QM_TRY(int64_t n, counted_messages(db));
    return Freshness{n, behind};
  };
  if (!is_current_format(meta)) return counted(true);
  auto now = read_source_state(db);
  if (!now.ok()) return counted(true);
  if (!meta.state.tracked || !now->tracked) return counted(meta.state.tracked != now->tracked);
  if (*now == meta.state) return Freshness{meta.db_messages, false};
  auto changes = read_changes(db, meta.state.changes_seq, now->changes_seq);
  if (!changes.ok() || !*changes) return counted(true);
  auto moved = message_count_change(db, meta.state, **changes);
  if (!moved.ok()) return counted(true);
  return Freshness{meta.db_messages + *moved, touches_messages(meta.state, *now, **changes)};
}

}  // namespace

Result<IndexStatus> status_of(OpenIndex& handle) {
  IndexStatus status;
  QM_TRY(sqlite::Connection * db, handle.database());
  auto changed = handle.database_changed();
  if (!changed.ok()) return err("Failed to count DB messages: " + changed.error());

  struct stat dir_st {};
  if (::lstat(handle.dir().c_str(), &dir_st) != 0) {
    QM_TRY(status.db_messages, counted_messages(*db));
    status.needs_rebuild = status.db_messages > 0;
    return status;
  }
  status.exists = true;
  if (!S_ISDIR(dir_st.st_mode)) {
    QM_TRY(status.db_messages, counted_messages(*db));
    return err("Failed to open index: " + handle.dir().string() + " is not a directory");
  }
  status.last_rebuild_at = modification_time(dir_st);
  auto index = handle.index();
  if (!index.ok() && !is_transient(index.error())) {
    // Damaged: stale like a missing index, so the next search rebuilds it.
    QM_TRY(status.db_messages, counted_messages(*db));
    status.needs_rebuild = true;
    return status;
  }
  if (!index.ok()) {
    QM_TRY(status.db_messages, counted_messages(*db));
    return err("Failed to open index: " + index.error());
  }
  // A directory without the index file is what an interrupted rebuild leaves: no documents yet.
  if (!*index) {
    QM_TRY(status.db_messages, counted_messages(*db));
    status.needs_rebuild = status.indexed_docs != status.db_messages;
    return status;
  }
  const IndexMeta& meta = (*index)->meta;
  if (*changed || !handle.freshness) {
    QM_TRY(handle.freshness, freshness_of(*db, meta));
  }
  status.indexed_docs = meta.doc_count;
  status.db_messages = handle.freshness->db_messages;
  // Stored documents without our fields are damage a search cannot read past.
  status.needs_rebuild = handle.freshness->behind || !(meta.source == handle.source()) ||
                         status.indexed_docs != status.db_messages || (*index)->fields_error.has_value();
  return status;
}

Result<IndexStatus> get_index_status_for_capsule(const fs::path& db_path) {
  auto session = open_index_for(db_path);
  return guarded(*session, [&] { return status_of(*session); });
}

}  // namespace qm::storage::index
