/*
 * Writes a batch of files under temporary names and later renames them into place. stage() appends
 * to pending_ and remembers the name in staged_, flush() moves flushed_ forward over pending_ as
 * files reach the disk, and publish() flushes, renames and empties pending_. Whatever is still
 * pending when drop() or the destructor runs is unlinked. The folder lock is taken by the first
 * stage() that has something to write and is held past publish(), until drop().
 */
#include "ai_import/staged_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ai_import/fd_io.h"
#include "core/crypto.h"
#include "core/file_io.h"

namespace qm::ai_import {
namespace {

Error os_error(int error_number) { return err(std::strerror(error_number)); }

}  // namespace

StagedFiles::~StagedFiles() { drop(); }

void StagedFiles::drop() {
  // Published files have left pending_, so only temporary names are unlinked. The lock goes last,
  // once none of them remain.
  for (const auto& p : pending_) ::unlink(p.temp.c_str());
  pending_.clear();
  flushed_ = 0;
  staged_.clear();
  lock_.reset();
}

bool StagedFiles::has(const std::string& name) const {
  struct stat st {};
  return staged_.count(name) || ::stat((folder_ / name).c_str(), &st) == 0;
}

Status StagedFiles::stage(const std::string& name, std::string_view bytes) {
  if (has(name)) return {};
  // Locked before the temporary file exists; otherwise another process clearing leftovers could
  // delete it.
  if (!lock_) {
    QM_TRY(FolderLock lock, FolderLock::take(folder_));
    lock_ = std::move(lock);
  }
  std::filesystem::path target = folder_ / name;
  QM_TRY(std::string nonce, crypto::random_bytes(8));
  std::filesystem::path temp = folder_ / ("." + name + ".tmp-" + crypto::hex_lower(nonce));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return os_error(errno);
  // Noted before anything is written, so that drop() also removes a file whose write fails.
  pending_.push_back({temp, target});
  // The capsule's media are the owner's alone, whatever the umask.
  Status written = ::fchmod(fd, 0600) == 0 ? write_all(fd, bytes) : os_error(errno);
  // Only starts the writing to disk; publish() waits for it, so a failure here changes nothing.
  if (written.ok()) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (::close(fd) != 0 && written.ok()) return os_error(errno);
  QM_CHECK(written);
  staged_.insert(name);
  return {};
}

Status StagedFiles::flush() {
  for (; flushed_ < pending_.size(); ++flushed_) {
    int fd = ::open(pending_[flushed_].temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    const bool synced = ::fdatasync(fd) == 0;
    // Saved at once, since close() may overwrite errno.
    const int error_number = errno;
    ::close(fd);
    if (!synced) return os_error(error_number);
  }
  return {};
}

Status StagedFiles::publish() {
  if (pending_.empty()) return {};
  // Every file is flushed before the first rename, so that no final name can point at content a
  // crash would lose.
  QM_CHECK(flush());
  int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return os_error(errno);
  auto fail = [&](int error_number) {
    ::close(dir);
    return os_error(error_number);
  };
  while (!pending_.empty()) {
    const Pending& p = pending_.back();
    if (::rename(p.temp.c_str(), p.target.c_str()) != 0) return fail(errno);
    // Removed only after its rename succeeded, so after a failure pending_ still lists exactly the
    // files under temporary names.
    pending_.pop_back();
  }
  flushed_ = 0;
  // The renames are changes to the directory, which needs its own sync to make them last through a
  // crash.
  if (::fsync(dir) != 0) return fail(errno);
  ::close(dir);
  return {};
}

void clear_abandoned_staged_files(const std::filesystem::path& folder) {
  // The lock lives until the end of the if statement and so covers the whole removal.
  if (auto lock = FolderLock::try_take(folder)) remove_temp_leftovers(folder);
}

}  // namespace qm::ai_import
