#include "capsule/capsule_files.h"
#include "capsule/paths.h"
#include "capsule/registry.h"
#include "capsule/runtime_state.h"
#include "main/commands.h"
#include "services/memory_portability.h"

namespace qm::commands {
namespace {

// Opening a capsule also finishes the memory bundle of an export that was killed while its files
// moved into its folder, so no folder keeps files of two exports.
Result<capsule::CapsuleStatus> open_capsule(const AppHandle& app, capsule::SharedCapsuleState& state,
                                            const std::string& path, const std::string& passphrase) {
  QM_TRY(capsule::CapsuleStatus status, capsule::open_capsule(app, state, path, passphrase));
  if (auto db_path = capsule::resolve_capsule_path(app, path); db_path.ok())
    services::memory_portability::finish_interrupted_exports(*db_path);
  return status;
}

}  // namespace

std::vector<CommandRow> capsule_command_rows() {
  namespace registry = capsule::registry;
  return {
      command("create_capsule", &capsule::create_capsule, {"path", "passphrase"}),
      command("create_capsule_entry", &registry::create_capsule_entry, {"name", "path", "description", "color"}),
      command("delete_capsule_entry", &registry::delete_capsule_entry, {"capsuleId", "deleteFile"}),
      command("get_capsule_registry", &registry::load_registry, {}),
      command("get_capsule_status", &capsule::get_capsule_status, {}),
      command("open_capsule", &open_capsule, {"path", "passphrase"}),
      command("rename_capsule_entry", &registry::rename_capsule_entry, {"capsuleId", "newName"}),
      command("set_active_capsule_entry", &registry::set_active_capsule_entry, {"capsuleId"}),
  };
}

}  // namespace qm::commands
