#include "capsule/staged_create.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <system_error>

#include "capsule/paths.h"
#include "core/file_io.h"

namespace qm::capsule {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStagedDatabase = ".db";
constexpr std::string_view kStagedVerifier = ".meta";
constexpr std::string_view kJournal = "-journal";

std::optional<std::pair<dev_t, ino_t>> file_id(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair(st.st_dev, st.st_ino);
}

bool is_present(const fs::path& path) { return file_id(path).has_value(); }

bool same_file(const fs::path& a, const fs::path& b) {
  auto x = file_id(a);
  return x && x == file_id(b);
}

bool strip_suffix(std::string& name, std::string_view suffix) {
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  name.resize(name.size() - suffix.size());
  return true;
}

// A create of this capsule finished once its database is in place, staged name or not.
void clear_one(const StagedCapsule& s) {
  const bool finished =
      is_present(s.database) && (!is_present(s.staged_database) || same_file(s.database, s.staged_database));
  // A verifier is this create's only while it is still the staged file under a second name.
  if (!finished && is_present(s.staged_verifier) && same_file(s.verifier, s.staged_verifier))
    ::unlink(s.verifier.c_str());
  ::unlink(s.staged_database.c_str());
  ::unlink((s.staged_database.string() + std::string(kJournal)).c_str());
  ::unlink(s.staged_verifier.c_str());
  sync_folder(s.database.parent_path());
}

}  // namespace

StagedCapsule staged_capsule(const fs::path& db_path) {
  const fs::path folder = db_path.parent_path() / kStagingFolderName;
  const std::string name = db_path.filename().string();
  return {db_path, verifier_path(db_path), folder / (name + std::string(kStagedDatabase)),
          folder / (name + std::string(kStagedVerifier))};
}

Status move_into_place(const fs::path& staged, const fs::path& target) {
  if (::link(staged.c_str(), target.c_str()) == 0) return {};
  const int errnum = errno;
  if (errnum == EEXIST || (errnum != EPERM && errnum != EOPNOTSUPP && errnum != ENOSYS)) return os_error(errnum);
  // No hard links here: the capsule is created under the open-capsule lock, so nothing else
  // can have made the target since it was checked.
  if (is_present(target)) return os_error(EEXIST);
  if (::rename(staged.c_str(), target.c_str()) != 0) return os_error(errno);
  return {};
}

void clear_interrupted_creates(const fs::path& data_dir) {
  const fs::path folder = data_dir / kStagingFolderName;
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    strip_suffix(name, kJournal);
    if (strip_suffix(name, kStagedDatabase) || strip_suffix(name, kStagedVerifier)) names.insert(name);
  }
  for (const auto& name : names) clear_one(staged_capsule(data_dir / name));
  ::rmdir(folder.c_str());  // only when empty
}

}  // namespace qm::capsule
