#include "capsule/capsule_files.h"
#include "capsule/registry.h"
#include "capsule/runtime_state.h"
#include "main/commands.h"

namespace qm::commands {
namespace {

using capsule::registry::CapsuleRegistry;

Result<capsule::CapsuleStatus> get_capsule_status(capsule::SharedCapsuleState& state) {
  return capsule::get_capsule_status(state);
}

Result<capsule::CapsuleStatus> open_capsule(const AppHandle& app, capsule::SharedCapsuleState& state, std::string path,
                                            std::string passphrase) {
  return capsule::open_capsule(app, state, path, passphrase);
}

Result<capsule::CapsuleStatus> create_capsule(const AppHandle& app, capsule::SharedCapsuleState& state,
                                              std::string path, std::string passphrase) {
  return capsule::create_capsule(app, state, path, passphrase);
}

Result<CapsuleRegistry> get_capsule_registry(const AppHandle& app) { return capsule::registry::load_registry(app); }

Result<CapsuleRegistry> create_capsule_entry(const AppHandle& app, std::string name, std::string path,
                                             std::optional<std::string> description, std::optional<std::string> color) {
  return capsule::registry::create_capsule_entry(app, name, path, description, color);
}

Result<CapsuleRegistry> rename_capsule_entry(const AppHandle& app, std::string capsule_id, std::string new_name) {
  return capsule::registry::rename_capsule_entry(app, capsule_id, new_name);
}

Result<CapsuleRegistry> delete_capsule_entry(const AppHandle& app, capsule::SharedCapsuleState& state,
                                             std::string capsule_id, bool delete_file) {
  return capsule::registry::delete_capsule_entry(app, state, capsule_id, delete_file);
}

Result<CapsuleRegistry> set_active_capsule_entry(const AppHandle& app, std::string capsule_id) {
  return capsule::registry::set_active_capsule_entry(app, capsule_id);
}

}  // namespace

std::vector<CommandRow> capsule_command_rows() {
  return {
      command("create_capsule", &create_capsule, {"path", "passphrase"}),
      command("create_capsule_entry", &create_capsule_entry, {"name", "path", "description", "color"}),
      command("delete_capsule_entry", &delete_capsule_entry, {"capsuleId", "deleteFile"}),
      command("get_capsule_registry", &get_capsule_registry, {}),
      command("get_capsule_status", &get_capsule_status, {}),
      command("open_capsule", &open_capsule, {"path", "passphrase"}),
      command("rename_capsule_entry", &rename_capsule_entry, {"capsuleId", "newName"}),
      command("set_active_capsule_entry", &set_active_capsule_entry, {"capsuleId"}),
  };
}

}  // namespace qm::commands
