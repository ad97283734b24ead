// An exclusive advisory lock (flock) of a folder, held while the object lives. Writers that share a
// folder with other processes of this program take it, so that clearing what an interrupted run
// left there never removes the files of a run still at work; the lock goes with the process, so a
// killed run never leaves its folder locked.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"

namespace qm {

class FolderLock {
 public:
  // Waits for the lock. Errors are the operating system's text.
  static Result<FolderLock> take(const std::filesystem::path& folder);
  // The lock when no one else holds it; nothing when the folder is busy or cannot be opened.
  static std::optional<FolderLock> try_take(const std::filesystem::path& folder);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // The open folder, for fstat and the like.
  int fd() const { return fd_; }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace qm
