#include "services/bundle_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fault_points.h"
#include "core/file_io.h"
#include "core/folder_lock.h"

namespace qm::services::memory_portability {
namespace {

namespace fs = std::filesystem;

// Four names cannot change at one instant. This file is on disk before the first of them moves in
// and goes once the last has: a line per file, its temporary name and its name. An export killed
// between two moves leaves it, and the next look at the folder finishes the moves, so the folder
// then holds the newer bundle whole instead of files of two exports.
constexpr const char* kMovesFileName = ".quillmere-bundle-moves";

void unlink_all(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) ::unlink(path.c_str());
}

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The moves a killed export left unfinished, done now; the caller holds the folder's lock. Only
// a temporary file of a bundle file moves, and only onto that file, whatever the list says.
Status finish_moves(const fs::path& folder) {
  const fs::path list = folder / kMovesFileName;
  if (!is_regular(list)) return {};
  QM_TRY(std::string text, read_whole_file(list));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string temp = line.substr(0, tab), name = line.substr(tab + 1);
    if (temp.find('/') != std::string::npos || name.find('/') != std::string::npos || temp_file_target(temp) != name ||
        !name.starts_with("quillmere-"))
      continue;
    if (is_regular(folder / temp) && ::rename((folder / temp).c_str(), (folder / name).c_str()) != 0)
      return err(os_error_text(errno));
  }
  sync_folder(folder);
  ::unlink(list.c_str());
  sync_folder(folder);
  return {};
}

}  // namespace

bool has_unfinished_moves(const fs::path& folder) { return is_regular(folder / kMovesFileName); }

Status finish_interrupted_bundle(const fs::path& folder) {
  if (!has_unfinished_moves(folder)) return {};
  // An export at work there holds the lock, and finishes its own moves.
  auto lock = FolderLock::try_take(folder);
  if (!lock) return {};
  return finish_moves(folder);
}

mode_t bundle_file_mode(mode_t folder_mode) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((folder_mode & S_IRGRP) && (folder_mode & S_IXGRP)) mode |= S_IRGRP;
  if ((folder_mode & S_IROTH) && (folder_mode & S_IXOTH)) mode |= S_IROTH;
  return mode;
}

Status replace_bundle_files(const std::filesystem::path& folder, const std::vector<BundleFile>& files) {
  QM_TRY(FolderLock lock, FolderLock::take(folder));
  struct stat st {};
  if (::fstat(lock.fd(), &st) != 0) return err(os_error_text(errno));
  const mode_t mode = bundle_file_mode(st.st_mode);

  QM_CHECK(finish_moves(folder));
  remove_temp_leftovers(folder, kMovesFileName);
  std::vector<std::filesystem::path> targets;
  for (const auto& file : files) {
    targets.push_back(folder / file.name);
    remove_temp_leftovers(folder, file.name);
  }
  std::vector<std::filesystem::path> temps;
  for (size_t i = 0; i < files.size(); ++i) {
    auto temp = write_temp_beside(targets[i], files[i].bytes, mode);
    Status step = temp.ok() && i == 0 ? fault_points::reach("export_memory_bundle: first file written") : Status{};
    if (temp.ok()) temps.push_back(*temp);
    if (!temp.ok() || !step.ok()) {
      unlink_all(temps);
      return temp.ok() ? std::move(step).take_error() : std::move(temp).take_error();
    }
  }
  std::string moves;
  for (size_t i = 0; i < files.size(); ++i) moves += temps[i].filename().string() + "\t" + files[i].name + "\n";
  if (auto listed = write_file_atomic(folder / kMovesFileName, moves); !listed.ok()) {
    unlink_all(temps);
    return listed;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    Status step = i == 1 ? fault_points::reach("export_memory_bundle: first file moved in") : Status{};
    if (step.ok() && ::rename(temps[i].c_str(), targets[i].c_str()) != 0) step = err(os_error_text(errno));
    if (!step.ok()) {
      // Files of two exports side by side would pass for one bundle: leave none.
      unlink_all(targets);
      unlink_all(temps);
      sync_folder(folder);
      ::unlink((folder / kMovesFileName).c_str());
      sync_folder(folder);
      return step;
    }
  }
  sync_folder(folder);
  ::unlink((folder / kMovesFileName).c_str());
  sync_folder(folder);
  return {};
}

}  // namespace qm::services::memory_portability
