/*
 * Binds the commands that create and list memory proposals, and the one that reviews a thread for
 * memory, to their functions.
 */
#include "main/commands.h"
#include "storage/runs/memory_proposals.h"
#include "thread_review/thread_review.h"

namespace qm::commands {

std::vector<CommandRow> proposal_command_rows() {
  namespace runs = storage::runs;
  // Proposal actions are listed for one "proposalId", while the actors row names no arguments.
  return {
      capsule_command<&runs::create_memory_proposal>("create_memory_proposal", {"req"}),
      capsule_command<&runs::list_memory_proposals>("list_memory_proposals", {"req"}),
      capsule_command<&runs::list_memory_proposal_actions>("list_memory_proposal_actions", {"proposalId"}),
      capsule_command<&runs::list_memory_proposal_actors>("list_memory_proposal_actors"),
      capsule_command<&thread_review::review_thread_for_memory>("review_thread_for_memory", {"threadId"}),
  };
}

}  // namespace qm::commands
