#include "capsule/runtime_state.h"
#include "main/commands.h"

namespace qm::commands {
namespace {

Result<capsule::CapsuleStatus> get_capsule_status(capsule::SharedCapsuleState& state) {
  return capsule::get_capsule_status(state);
}

}  // namespace

std::vector<CommandRow> capsule_command_rows() {
  return {
      command("get_capsule_status", &get_capsule_status, {}),
  };
}

}  // namespace qm::commands
