/*
 * Binds the memory health, explainability, influence, local API and bundle export commands to
 * functions in services and storage::runs.
 */
#include "main/commands.h"
#include "services/memory.h"
#include "services/memory_api.h"
#include "services/memory_portability.h"
#include "storage/runs/memory_influence.h"

namespace qm::commands {

std::vector<CommandRow> memory_insight_command_rows() {
  // Only the API status row uses plain command, so configuring the API goes through
  // capsule_command while asking for its status does not.
  return {
      capsule_command<&services::memory::health>("get_memory_health"),
      capsule_command<&storage::runs::get_memory_explainability_stats>("get_memory_explainability_stats"),
      capsule_command<&storage::runs::create_memory_influence_assessment>("create_memory_influence_assessment",
                                                                          {"req"}),
      capsule_command<&services::memory_api::configure>("configure_local_memory_api", {"req"}),
      command("get_local_memory_api_status", &services::memory_api::status, {}),
      capsule_command<&services::memory_portability::export_bundle>("export_memory_bundle", {"req"}),
  };
}

}  // namespace qm::commands
