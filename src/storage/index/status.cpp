/*
 * Tells whether a capsule's index is present and still matches its database. Messages are counted
 * first, then the index directory is examined, and the two results are compared at the end. An
 * absent index is an ordinary status, while one that cannot be opened or read is an error.
 */
#include <sys/stat.h>

#include "core/time.h"
#include "storage/index/index.h"
#include "storage/index/index_file.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCountMessagesSql = "SELECT COUNT(*) FROM messages";

// Empty when stat fails, so a missing time does not fail the whole status.
std::optional<std::string> modification_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  Timestamp t{std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
  return format_rfc3339(t, UtcSuffix::offset);
}

}  // namespace

Result<IndexStatus> get_index_status_for_capsule(const fs::path& db_path) {
  IndexStatus status;
  {
    QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
    auto count = conn.query_one(kCountMessagesSql, [](const sqlite::Statement& s) { return s.get_int64(0); });
    if (!count.ok()) return err("Failed to count DB messages: " + count.error());
    status.db_messages = *count;
  }
  const fs::path dir = index_dir_for(db_path);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir, ec))) {
    // A database without messages needs no index.
    status.needs_rebuild = status.db_messages > 0;
    return status;
  }
  status.exists = true;
  // Links are not followed, so a symbolic link is refused even when it leads to a directory.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return err("Failed to open index: " + dir.string() + " is not a directory");
  // A directory without the index file is what an interrupted rebuild leaves: no documents yet.
  bool stale_source = false;
  if (fs::exists(fs::symlink_status(dir / kIndexFileName, ec))) {
    auto index = open_index_file(dir);
    if (!index.ok()) return err("Failed to open index: " + index.error());
    auto meta = read_meta(*index);
    if (!meta.ok()) return err("Failed to open index: " + meta.error());
    status.indexed_docs = meta->doc_count;
    stale_source = !(meta->source == source_identity(db_path));
  }
  status.last_rebuild_at = modification_time(dir);
  // Equal counts do not suffice: 10 documents for 10 messages still need a rebuild when the
  // recorded source differs.
  status.needs_rebuild = stale_source || status.indexed_docs != status.db_messages;
  return status;
}

}  // namespace qm::storage::index
