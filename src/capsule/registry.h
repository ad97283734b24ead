// The capsule registry: the list of capsules the interface shows and which one is active, kept in
// config/capsules.json of the data directory.
//
// It only remembers: an entry neither creates nor opens a database. Every operation reads the file
// afresh, changes its copy and writes the whole file back atomically in one final step, so a
// failed operation leaves the file as it was. None takes the open-capsule lock, except deleting
// with the file, which must know which capsule is open.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "capsule/runtime_state.h"
#include "config/app_handle.h"
#include "core/record.h"
#include "core/result.h"

namespace qm::capsule::registry {

struct CapsuleMeta {
  std::string id;
  std::string name;
  std::string path;  // the database's file name inside the data directory
  std::string created_at;
  std::string last_opened_at;
  std::optional<std::string> color;
  std::optional<std::string> description;
  std::optional<bool> is_default;
};
QM_RECORD(CapsuleMeta, id, name, path, created_at, last_opened_at, color, description, is_default)

struct CapsuleRegistry {
  std::vector<CapsuleMeta> capsules;
  std::optional<std::string> active_capsule_id;
  std::string last_updated_at;
};
QM_RECORD(CapsuleRegistry, capsules, active_capsule_id, last_updated_at)

Result<std::filesystem::path> registry_path(const AppHandle& app);

// The registry; a missing file is written as an empty registry first.
Result<CapsuleRegistry> load_registry(const AppHandle& app);

// Writes `registry` stamped with the current time; the caller's copy keeps its own stamp.
Status save_registry(const AppHandle& app, const CapsuleRegistry& registry);

// Appends an entry and makes it the active one.
Result<CapsuleRegistry> create_capsule_entry(const AppHandle& app, const std::string& name, const std::string& path,
                                             const std::optional<std::string>& description,
                                             const std::optional<std::string>& color);
Result<CapsuleRegistry> rename_capsule_entry(const AppHandle& app, const std::string& capsule_id,
                                             const std::string& new_name);
// With `delete_file`, also removes the database and its verifier; the open capsule's file is refused.
Result<CapsuleRegistry> delete_capsule_entry(const AppHandle& app, SharedCapsuleState& state,
                                             const std::string& capsule_id, bool delete_file);
Result<CapsuleRegistry> set_active_capsule_entry(const AppHandle& app, const std::string& capsule_id);

}  // namespace qm::capsule::registry
