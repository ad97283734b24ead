/*
 * Writes archive bytes to a file in a fresh private directory and ties both to a TempArchive that
 * deletes them. write_temp_zip() makes the directory, hands it to the owner and only then writes,
 * so each later error cleans up by destroying the owner. The lock kept in the owner marks the
 * directory as in use. clear_abandoned_temp_archives() relies on that mark to pass over
 * directories still held.
 */
#include "ai_import/temp_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai_import/entry_names.h"
#include "ai_import/fd_io.h"
#include "core/fault_points.h"

namespace qm::ai_import {
namespace {

constexpr std::string_view kTempDirPrefix = "quillmere-import-";

Error write_error(int error_number) {
  return err("Failed to write temp zip: " + std::string(std::strerror(error_number)));
}

std::filesystem::path temp_root() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

}  // namespace

// Exchanging leaves the source with empty paths and no lock, so its destructor removes nothing. A
// plain move would leave the source's optional engaged.
TempArchive::TempArchive(TempArchive&& other) noexcept
    : dir_(std::exchange(other.dir_, {})),
      path_(std::exchange(other.path_, {})),
      lock_(std::exchange(other.lock_, {})) {}

TempArchive& TempArchive::operator=(TempArchive&& other) noexcept {
  // Without this check, assigning an object to itself would delete its own archive.
  if (this != &other) {
    remove();
    dir_ = std::exchange(other.dir_, {});
    path_ = std::exchange(other.path_, {});
    lock_ = std::exchange(other.lock_, {});
  }
  return *this;
}

TempArchive::~TempArchive() { remove(); }

void TempArchive::remove() {
  std::error_code ignored;
  // The file goes first because std::filesystem::remove deletes a directory only when it is empty.
  // Clearing the paths makes a second call do nothing.
  if (!path_.empty()) std::filesystem::remove(path_, ignored);
  if (!dir_.empty()) std::filesystem::remove(dir_, ignored);
  path_.clear();
  dir_.clear();
  lock_.reset();
}

Result<TempArchive> write_temp_zip(std::string_view bytes) {
  std::string pattern = (temp_root() / (std::string(kTempDirPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the six trailing X characters in place, so the string must be writable and
  // afterwards holds the real directory name.
  if (!::mkdtemp(pattern.data())) return write_error(errno);
  std::filesystem::path dir = pattern;
  // The name depends on the bytes alone, so the same archive gets the same file name in each
  // import although the directory differs.
  std::string name = std::string(kTempZipPrefix) + "-" + hex_hash(bytes).substr(0, 16) + ".zip";
  TempArchive archive(dir, dir / name, FolderLock::try_take(dir));
  int fd = ::open(archive.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return write_error(errno);
  Status written = with_prefix(write_all(fd, bytes), "Failed to write temp zip: ");
  if (::close(fd) != 0 && written.ok()) return write_error(errno);
  if (!written.ok()) return std::move(written).take_error();
  QM_CHECK(fault_points::reach("import_ai_export: nested archive copied"));
  return archive;
}

void clear_abandoned_temp_archives() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(temp_root(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names of the length mkdtemp produces qualify: the 17 characters of the prefix plus six
    // more, 23 in all.
    if (name.size() != kTempDirPrefix.size() + 6 || !name.starts_with(kTempDirPrefix)) continue;
    struct stat st {};
    // lstat does not follow links, so a link to a directory is skipped, as are directories of
    // other users.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    auto lock = FolderLock::try_take(it->path());
    if (!lock) continue;
    // Kept apart from ec, which ends the loop, so that one failed removal does not stop the rest.
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

}  // namespace qm::ai_import
