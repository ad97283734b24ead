/*
 * Locks a folder through a descriptor of the folder itself, so no lock file is needed. FolderLock
 * owns that descriptor, and closing it releases the lock.
 */
#include "core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/file_io.h"

namespace qm {
namespace {

int open_folder(const std::filesystem::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
  int fd = open_folder(folder);
  if (fd < 0) return err(os_error_text(errno));
  // Takes ownership before flock is tried, so a failing return closes the descriptor.
  FolderLock lock(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return err(os_error_text(errno));
  }
  return lock;
}

std::optional<FolderLock> FolderLock::try_take(const std::filesystem::path& folder) {
  int fd = open_folder(folder);
  if (fd < 0) return std::nullopt;
  FolderLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  return lock;
}

// The source is left with -1, so only the new object closes the descriptor and releases the lock.
FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qm
