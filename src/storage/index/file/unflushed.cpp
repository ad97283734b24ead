#include "storage/index/file/unflushed.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/file_io.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

// Changes at every start of the machine.
const std::string& boot_id() {
  static const std::string id = [] {
    auto text = read_whole_file("/proc/sys/kernel/random/boot_id");
    if (!text.ok()) return std::string();
    std::string out = std::move(text).value();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }();
  return id;
}

}  // namespace

bool unflushed_writes_allowed() { return !boot_id().empty(); }

Status mark_unflushed(const fs::path& dir) {
  if (!unflushed_writes_allowed()) return {};
  const fs::path marker = dir / kUnflushedFileName;
  auto present = [&] {
    struct stat st {};
    return ::lstat(marker.c_str(), &st) == 0;
  };
  if (present()) return {};
  // Another writer may make it at the same moment; then its marker serves.
  if (auto written = write_new_file(marker, boot_id()); !written.ok() && !present()) {
    return err("Failed to mark the index as not yet on disk: " + written.error());
  }
  sync_folder(dir);
  return {};
}

bool unflushed_before_this_boot(const fs::path& dir) {
  auto text = read_whole_file(dir / kUnflushedFileName);
  if (!text.ok()) return false;
  // A marker that is not this boot's, or one cut short when the machine stopped.
  return *text != boot_id();
}

void clear_unflushed(const fs::path& dir) {
  if (::unlink((dir / kUnflushedFileName).c_str()) == 0) sync_folder(dir);
}

Status flush_index_files(sqlite::Connection& index) {
  // Through the connection's own file objects: opening and closing the file beside it would drop
  // every lock the process holds on it.
  for (int op : {SQLITE_FCNTL_FILE_POINTER, SQLITE_FCNTL_JOURNAL_POINTER}) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(index.raw(), "main", op, &file) != SQLITE_OK || !file || !file->pMethods) continue;
    if (int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL | SQLITE_SYNC_DATAONLY); rc != SQLITE_OK) {
      return err(sqlite3_errstr(rc));
    }
  }
  return {};
}

}  // namespace qm::storage::index
