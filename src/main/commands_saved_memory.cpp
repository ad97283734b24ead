/*
 * Binds the commands that review, apply and revert memory proposals, and those that keep saved
 * memory items, to storage::runs.
 */
#include "main/commands.h"
#include "storage/runs/memory_injection.h"
#include "storage/runs/proposal_review.h"
#include "storage/runs/saved_memory.h"

namespace qm::commands {

std::vector<CommandRow> saved_memory_command_rows() {
  namespace r = storage::runs;
  // The three proposal rows take "proposalId" and then "req". For saved items, creating takes
  // "req" alone, updating adds "itemId" in front of it, and confirming or deprecating takes only
  // "itemId".
  return {
      capsule_command<&r::review_memory_proposal>("review_memory_proposal", {"proposalId", "req"}),
      capsule_command<&r::apply_memory_proposal>("apply_memory_proposal", {"proposalId", "req"}),
      capsule_command<&r::revert_memory_proposal>("revert_memory_proposal", {"proposalId", "req"}),
      capsule_command<&r::create_saved_memory_item>("create_saved_memory_item", {"req"}),
      capsule_command<&r::update_saved_memory_item>("update_saved_memory_item", {"itemId", "req"}),
      capsule_command<&r::confirm_saved_memory_item>("confirm_saved_memory_item", {"itemId"}),
      capsule_command<&r::deprecate_saved_memory_item>("deprecate_saved_memory_item", {"itemId"}),
      capsule_command<&r::list_saved_memory_items>("list_saved_memory_items", {"req"}),
      capsule_command<&r::list_saved_memory_decisions>("list_saved_memory_decisions", {"req"}),
      capsule_command<&r::build_saved_memory_injection>("build_saved_memory_injection", {"req"}),
  };
}

}  // namespace qm::commands
