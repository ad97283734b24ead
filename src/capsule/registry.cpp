/*
 * Keeps the capsule list as one JSON document and edits it by load, change and save. Each edit
 * loads a local copy, checks and changes it, has save_registry write it, and returns the changed
 * copy to the caller. The time stamp goes on a second copy inside save_registry, so the returned
 * registry still carries the last_updated_at it was loaded with. A check that fails returns before
 * the save, which is what keeps a refused edit out of the file.
 */
#include "capsule/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "capsule/json_document.h"
#include "capsule/paths.h"
#include "core/crypto.h"
#include "core/file_io.h"
#include "core/json.h"
#include "core/time.h"
#include "core/unicode.h"

namespace qm::capsule::registry {
namespace {

constexpr const char* kNotFound = "Capsule not found";
constexpr const char* kActiveRefused = "Open another capsule before removing the active capsule";

std::string now_text() { return format_rfc3339(now_utc(), UtcSuffix::offset); }

// Writes the registry exactly as given; setting last_updated_at is up to the caller.
Status write_registry(const std::filesystem::path& path, const CapsuleRegistry& registry) {
  auto written = write_file_atomic(path, json::dump_pretty(to_json(registry)));
  if (!written.ok()) return err("write registry: " + written.error());
  return {};
}

// The pointer leads into registry.capsules and is valid only until that vector grows or shrinks.
// Its callers change the entry in place and add or remove nothing while they hold it.
CapsuleMeta* find_entry(CapsuleRegistry& registry, const std::string& id) {
  for (auto& entry : registry.capsules) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// The open capsule's file must not go: a later command would find its path and work on nothing.
Status refuse_open_capsule_file(SharedCapsuleState& state, const std::filesystem::path& db_path) {
  // A poisoned state stops the deletion too, since which capsule is open can then no longer be
  // relied on.
  QM_TRY(auto held, state.lock());
  if (!held->path) return {};
  std::error_code ec;
  // equivalent catches a second spelling or a link that leads to the same file. For a missing file
  // it yields false, and the caller's unlink then reports the absence.
  if (*held->path == db_path || std::filesystem::equivalent(*held->path, db_path, ec)) return err(kActiveRefused);
  return {};
}

}  // namespace

Result<std::filesystem::path> registry_path(const AppHandle& app) {
  QM_TRY(auto dir, ensure_app_data_dir(app));
  auto config = dir / "config";
  // Asking for the path already creates the folder, so a first write finds its parent in place.
  QM_CHECK(ensure_private_dir(config));
  return config / "capsules.json";
}

Result<CapsuleRegistry> load_registry(const AppHandle& app) {
  QM_TRY(auto path, registry_path(app));
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and fails at the
  // read instead of being replaced by an empty registry.
  auto status = std::filesystem::symlink_status(path, ec);
  // Only a file that is really absent starts an empty registry; one that merely cannot be looked
  // at is reported, never replaced.
  if (ec && ec != std::errc::no_such_file_or_directory) return err("read registry: " + ec.message());
  if (!std::filesystem::exists(status)) {
    CapsuleRegistry empty;
    empty.last_updated_at = now_text();
    QM_CHECK(write_registry(path, empty));
    return empty;
  }
  auto text = read_whole_file(path);
  if (!text.ok()) return err("read registry: " + text.error());
  auto registry = decode_document<CapsuleRegistry>(*text);
  // Text that does not parse is reported and left as it is, so the operations that load the
  // registry fail until the file is readable again.
  if (!registry.ok()) return err("parse registry: " + registry.error());
  return registry;
}

Status save_registry(const AppHandle& app, const CapsuleRegistry& registry) {
  QM_TRY(auto path, registry_path(app));
  CapsuleRegistry stamped = registry;
  stamped.last_updated_at = now_text();
  return write_registry(path, stamped);
}

Result<CapsuleRegistry> create_capsule_entry(const AppHandle& app, const std::string& name, const std::string& path,
                                             const std::optional<std::string>& description,
                                             const std::optional<std::string>& color) {
  QM_TRY(auto registry, load_registry(app));
  std::string trimmed_name = unicode::trim(name);
  std::string trimmed_path = unicode::trim(path);
  // Trimming comes first, so a name or path made only of blanks counts as empty.
  if (trimmed_name.empty() || trimmed_path.empty()) return err("Capsule name and logical path are required");
  if (!plain_file_component(trimmed_path)) return err(kPathNotAFilename);
  if (names_an_index_dir(trimmed_path)) return err(kIndexDirName);
  for (const auto& entry : registry.capsules) {
    if (entry.path == trimmed_path) return err("A capsule with this logical path is already registered");
  }
  CapsuleMeta entry;
  QM_TRY(entry.id, crypto::uuid_v4());
  entry.name = std::move(trimmed_name);
  entry.path = std::move(trimmed_path);
  entry.created_at = now_text();
  // Both times start equal; the second moves on when the entry is made active again.
  entry.last_opened_at = entry.created_at;
  entry.color = color;
  entry.description = description;
  // Must be read before the push_back below: the entry added to an empty list gets true, a later
  // one gets an explicit false.
  entry.is_default = registry.capsules.empty();
  // The new entry becomes the active one, so a capsule made during first-run set-up is the one
  // the interface goes on with.
  registry.active_capsule_id = entry.id;
  // The entry is moved away here, so its id had to be copied into active_capsule_id first.
  registry.capsules.push_back(std::move(entry));
  QM_CHECK(save_registry(app, registry));
  return registry;
}

// Changes the display name only. The path, and with it the file on disk, stays the same, and
// another entry may already have the same name.
Result<CapsuleRegistry> rename_capsule_entry(const AppHandle& app, const std::string& capsule_id,
                                             const std::string& new_name) {
  QM_TRY(auto registry, load_registry(app));
  std::string trimmed = unicode::trim(new_name);
  if (trimmed.empty()) return err("Capsule name must not be empty");
  CapsuleMeta* entry = find_entry(registry, capsule_id);
  if (!entry) return err(kNotFound);
  entry->name = std::move(trimmed);
  QM_CHECK(save_registry(app, registry));
  return registry;
}

Result<CapsuleRegistry> delete_capsule_entry(const AppHandle& app, SharedCapsuleState& state,
                                             const std::string& capsule_id, bool delete_file) {
  QM_TRY(auto registry, load_registry(app));
  // Applies whether or not the file is to be deleted, so the active id is not left pointing at a
  // removed entry.
  if (registry.active_capsule_id && *registry.active_capsule_id == capsule_id) return err(kActiveRefused);
  auto it = std::find_if(registry.capsules.begin(), registry.capsules.end(),
                         [&](const CapsuleMeta& entry) { return entry.id == capsule_id; });
  if (it == registry.capsules.end()) return err(kNotFound);
  // Copied because erase destroys the entry, while its path is still needed below.
  CapsuleMeta removed = *it;
  registry.capsules.erase(it);

  if (delete_file) {
    auto component = plain_file_component(removed.path);
    // The path comes from a file on disk, so it is checked again: a stored "../x" must not reach
    // unlink.
    if (!component) return err("Refusing to delete an invalid capsule path");
    QM_TRY(auto dir, app_data_dir(app));
    auto db_path = dir / *component;
    QM_CHECK(refuse_open_capsule_file(state, db_path));
    // unlink, not remove: a missing file must fail, and a directory is never the capsule.
    if (::unlink(db_path.c_str()) != 0) return err("delete capsule file: " + os_error_text(errno));
    // The verifier goes after the database, so a database that cannot be removed keeps the
    // verifier it needs to be opened.
    auto meta = verifier_path(db_path);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(meta, ec))) (void)::unlink(meta.c_str());
  }
  QM_CHECK(save_registry(app, registry));
  return registry;
}

Result<CapsuleRegistry> set_active_capsule_entry(const AppHandle& app, const std::string& capsule_id) {
  QM_TRY(auto registry, load_registry(app));
  CapsuleMeta* entry = find_entry(registry, capsule_id);
  if (!entry) return err(kNotFound);
  registry.active_capsule_id = capsule_id;
  // Choosing the entry that is already active still refreshes its time.
  entry->last_opened_at = now_text();
  QM_CHECK(save_registry(app, registry));
  return registry;
}

}  // namespace qm::capsule::registry
