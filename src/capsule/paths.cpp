/*
 * Turns a capsule's name into paths directly under the data directory and creates that directory
 * on demand. resolve_capsule_path first reduces the name to one component and checks its length,
 * and only then touches the disk, so a refused name leaves nothing behind. Nothing is remembered
 * between calls: the directory is looked up again each time.
 */
#include "capsule/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/file_io.h"

namespace qm::capsule {

std::optional<std::string> plain_file_component(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // A leading "." is a component of its own; later ones are no-ops.
    if (!part.empty() && (part != "." || parts.empty())) parts.push_back(part);
    start = end + 1;
  }
  // "work.db/." leaves one part and passes; "a/b" leaves two and is refused.
  if (parts.size() != 1 || parts[0] == "." || parts[0] == "..") return std::nullopt;
  return std::string(parts[0]);
}

bool names_an_index_dir(std::string_view name) {
  auto component = plain_file_component(name);
  return component && component->ends_with(".idx");
}

Result<std::filesystem::path> app_data_dir(const AppHandle& app) {
  if (app.data_dir.empty() || !app.data_dir.is_absolute())
    return err("Failed to resolve app data directory: no absolute data directory for the current user");
  return app.data_dir;
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  // Saved at once, because the directory test below may overwrite errno.
  int errnum = errno;
  std::error_code ec;
  // EEXIST also means a plain file of that name, which must still fail with the original error.
  if (errnum == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
  return err(os_error_text(errnum));
}

Result<std::filesystem::path> ensure_app_data_dir(const AppHandle& app) {
  QM_TRY(auto dir, app_data_dir(app));
  std::error_code ec;
  // A directory that exists already is returned with its permissions unchanged.
  if (std::filesystem::is_directory(dir, ec)) return dir;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return err(ec.message());
  QM_CHECK(ensure_private_dir(dir));
  return dir;
}

Result<std::filesystem::path> resolve_capsule_path(const AppHandle& app, std::string_view name) {
  auto component = plain_file_component(name);
  if (!component) return err(kPathNotAFilename);
  if (component->size() > kMaxCapsuleNameBytes) {
    return err("Capsule name is too long: " + std::to_string(component->size()) + " bytes, at most " +
               std::to_string(kMaxCapsuleNameBytes));
  }
  QM_TRY(auto dir, ensure_app_data_dir(app));
  return dir / *component;
}

std::filesystem::path verifier_path(const std::filesystem::path& db_path) {
  std::filesystem::path out = db_path;
  // Only the last extension is swapped, so a.b.db gives a.b.meta.json; the missing dot is added by
  // replace_extension.
  out.replace_extension("meta.json");
  return out;
}

}  // namespace qm::capsule
