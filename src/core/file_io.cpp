/*
 * Reads whole files and writes them by way of a temporary file. write_file_atomic has
 * write_temp_beside choose a name and write_new_file create, fill and flush the file, then renames
 * it and flushes the folder. The bytes must be on disk before the rename, or a crash could leave
 * the target's name on incomplete data. temp_file_target parses the names that write_temp_beside
 * builds, so the two must change together.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/crypto.h"

namespace qm {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing can report a late write error, so callers that care close explicitly.
  int close() {
    int rc = ::close(fd_);
    // The descriptor counts as gone even when close fails; the destructor must not close the
    // number again, as another open may have received it.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::string os_error_text(int errnum) { return std::system_category().message(errnum); }

Error os_error(int errnum) {
  return err(os_error_text(errnum), errnum == EEXIST ? ErrorCode::already_exists : ErrorCode::unspecified);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return err(os_error_text(errno));
  std::string out;
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

namespace {

constexpr std::string_view kTempInfix = ".tmp-";
constexpr size_t kTempSuffixDigits = 16;

std::filesystem::path folder_of(const std::filesystem::path& target) {
  // A bare name such as "notes.json" has an empty parent, which open cannot take, so "." stands
  // for it.
  std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

Status write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  // No unlink here: with O_EXCL, a file already under this name belongs to someone else.
  if (fd.get() < 0) return err(os_error_text(errno));
  auto fail = [&](int errnum) -> Status {
    ::unlink(path.c_str());
    return err(os_error_text(errnum));
  };
  // The mode given to open() is narrowed by the umask; the file must end with exactly `mode`.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (auto written = write_all(fd.get(), bytes); !written.ok()) {
    ::unlink(path.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  return {};
}

Result<std::filesystem::path> write_temp_beside(const std::filesystem::path& target, std::string_view bytes,
                                                mode_t mode) {
  QM_TRY(std::string nonce, crypto::random_bytes(kTempSuffixDigits / 2));
  // Staying in the target's folder keeps the rename within one file system, where it can replace
  // the target in one step.
  std::filesystem::path temp =
      folder_of(target) / ("." + target.filename().string() + std::string(kTempInfix) + crypto::hex_lower(nonce));
  QM_CHECK(write_new_file(temp, bytes, mode));
  return temp;
}

// The name must be a dot, a non-empty target, the infix and 16 lower-case hex digits:
// ".a.json.tmp-0123456789abcdef" gives "a.json". The result is a view into `name` and lives no
// longer than it.
std::optional<std::string_view> temp_file_target(std::string_view name) {
  const size_t tail = kTempInfix.size() + kTempSuffixDigits;
  if (name.size() <= 1 + tail || name.front() != '.') return std::nullopt;
  std::string_view suffix = name.substr(name.size() - tail);
  if (!suffix.starts_with(kTempInfix) ||
      suffix.substr(kTempInfix.size()).find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return std::nullopt;
  return name.substr(1, name.size() - 1 - tail);
}

void remove_temp_leftovers(const std::filesystem::path& folder, std::string_view target_name) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto target = temp_file_target(name);
    if (!target || (!target_name.empty() && *target != target_name)) continue;
    std::error_code type_ec;
    // symlink_status looks at the entry itself, so a link with a matching name is left alone.
    if (it->symlink_status(type_ec).type() == std::filesystem::file_type::regular) ::unlink(it->path().c_str());
  }
}

void sync_folder(const std::filesystem::path& folder) {
  // A folder that cannot be opened only loses the guarantee.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  QM_TRY(std::filesystem::path temp, write_temp_beside(target, bytes, mode));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    int errnum = errno;
    ::unlink(temp.c_str());
    return err(os_error_text(errnum));
  }
  // Makes the rename itself durable.
  sync_folder(folder_of(target));
  return {};
}

Status create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  // Works from the top down: with only /a present, /a/b/c recurses up to /a, then makes /a/b and
  // /a/b/c. The root is its own parent, so the second test ends the recursion there.
  std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) QM_CHECK(create_private_dirs(parent));
  if (::mkdir(dir.c_str(), 0700) != 0) {
    int errnum = errno;
    // Something else may have created the folder since the check above; that counts as success,
    // with its mode left alone, while a non-folder in the way is reported as ENOTDIR.
    if (errnum == EEXIST) return std::filesystem::is_directory(dir, ec) ? Status{} : err(os_error_text(ENOTDIR));
    return err(os_error_text(errnum));
  }
  // mkdir's mode is narrowed by the umask; the folder must end with exactly 0700.
  if (::chmod(dir.c_str(), 0700) != 0) return err(os_error_text(errno));
  return {};
}

}  // namespace qm
