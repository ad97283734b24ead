#include "capsule/capsule_files.h"
#include "capsule/registry.h"
#include "capsule/runtime_state.h"
#include "main/commands.h"

namespace qm::commands {

std::vector<CommandRow> capsule_command_rows() {
  namespace registry = capsule::registry;
  return {
      command("create_capsule", &capsule::create_capsule, {"path", "passphrase"}),
      command("create_capsule_entry", &registry::create_capsule_entry, {"name", "path", "description", "color"}),
      command("delete_capsule_entry", &registry::delete_capsule_entry, {"capsuleId", "deleteFile"}),
      command("get_capsule_registry", &registry::load_registry, {}),
      command("get_capsule_status", &capsule::get_capsule_status, {}),
      command("open_capsule", &capsule::open_capsule, {"path", "passphrase"}),
      command("rename_capsule_entry", &registry::rename_capsule_entry, {"capsuleId", "newName"}),
      command("set_active_capsule_entry", &registry::set_active_capsule_entry, {"capsuleId"}),
  };
}

}  // namespace qm::commands
