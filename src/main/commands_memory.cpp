/*
 * Binds the memory commands to their functions: proposals and their review, saved items,
 * injection, influence assessments, the local memory API and the bundle export. The rows only join
 * names to functions drawn from several namespaces, and the work itself is done behind those
 * functions.
 */
#include "main/commands.h"
#include "memory/memory_influence.h"
#include "memory/memory_injection.h"
#include "memory/memory_proposals.h"
#include "memory/memory_state.h"
#include "memory/proposal_review.h"
#include "memory/saved_memory.h"
#include "services/memory_api.h"
#include "services/memory_portability.h"
#include "thread_review/thread_review.h"

namespace qm::commands {

std::vector<CommandRow> memory_command_rows() {
  // Where a command acts on one existing proposal or item, its ID is an argument of its own and
  // comes before "req", as in apply_memory_proposal with "proposalId" and "req". Confirming or
  // deprecating an item needs the ID alone. The API status row is the only one made with command
  // rather than capsule_command; command takes the function as an ordinary argument and is given
  // an empty list where there are no arguments, whereas capsule_command takes it as a template
  // argument and the list is left out.
  return {
      capsule_command<&memory::create_memory_proposal>("create_memory_proposal", {"req"}),
      capsule_command<&memory::list_memory_proposals>("list_memory_proposals", {"req"}),
      capsule_command<&memory::list_memory_proposal_actions>("list_memory_proposal_actions", {"proposalId"}),
      capsule_command<&memory::list_memory_proposal_actors>("list_memory_proposal_actors"),
      capsule_command<&thread_review::review_thread_for_memory>("review_thread_for_memory", {"threadId"}),
      capsule_command<&memory::review_memory_proposal>("review_memory_proposal", {"proposalId", "req"}),
      capsule_command<&memory::apply_memory_proposal>("apply_memory_proposal", {"proposalId", "req"}),
      capsule_command<&memory::revert_memory_proposal>("revert_memory_proposal", {"proposalId", "req"}),
      capsule_command<&memory::create_saved_memory_item>("create_saved_memory_item", {"req"}),
      capsule_command<&memory::update_saved_memory_item>("update_saved_memory_item", {"itemId", "req"}),
      capsule_command<&memory::confirm_saved_memory_item>("confirm_saved_memory_item", {"itemId"}),
      capsule_command<&memory::deprecate_saved_memory_item>("deprecate_saved_memory_item", {"itemId"}),
      capsule_command<&memory::list_saved_memory_items>("list_saved_memory_items", {"req"}),
      capsule_command<&memory::list_saved_memory_decisions>("list_saved_memory_decisions", {"req"}),
      capsule_command<&memory::build_saved_memory_injection>("build_saved_memory_injection", {"req"}),
      capsule_command<&memory::health>("get_memory_health"),
      capsule_command<&memory::get_memory_explainability_stats>("get_memory_explainability_stats"),
      capsule_command<&memory::create_memory_influence_assessment>("create_memory_influence_assessment", {"req"}),
      capsule_command<&services::memory_api::configure>("configure_local_memory_api", {"req"}),
      command("get_local_memory_api_status", &services::memory_api::status, {}),
      capsule_command<&services::memory_portability::export_bundle>("export_memory_bundle", {"req"}),
  };
}

}  // namespace qm::commands
