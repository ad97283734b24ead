#include "services/bundle_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fault_points.h"
#include "core/file_io.h"
#include "core/folder_lock.h"

namespace qm::services::memory_portability {
namespace {

void unlink_all(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) ::unlink(path.c_str());
}

}  // namespace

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
  for (size_t i = 0; i < files.size(); ++i) {
    Status step = i == 1 ? fault_points::reach("export_memory_bundle: first file moved in") : Status{};
    if (step.ok() && ::rename(temps[i].c_str(), targets[i].c_str()) != 0) step = err(os_error_text(errno));
    if (!step.ok()) {
      // Files of two exports side by side would pass for one bundle: leave none.
      unlink_all(targets);
      unlink_all(temps);
      sync_folder(folder);
      return step;
    }
  }
  sync_folder(folder);
  return {};
}

}  // namespace qm::services::memory_portability
