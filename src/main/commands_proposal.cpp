#include "capsule/runtime_state.h"
#include "main/commands.h"
#include "services/work/thread_review.h"
#include "storage/runs/memory_proposals.h"

namespace qm::commands {
namespace {

namespace runs = storage::runs;

Result<int64_t> cmd_create_memory_proposal(capsule::SharedCapsuleState& state, runs::CreateMemoryProposalRequest req) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return runs::create_memory_proposal(path, req);
}

Result<std::vector<runs::MemoryProposalRow>> cmd_list_memory_proposals(capsule::SharedCapsuleState& state,
                                                                        runs::ListMemoryProposalsRequest req) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return runs::list_memory_proposals(path, req);
}

Result<std::vector<runs::MemoryProposalActionRow>> cmd_list_memory_proposal_actions(
    capsule::SharedCapsuleState& state, int64_t proposal_id) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return runs::list_memory_proposal_actions(path, proposal_id);
}

Result<std::vector<runs::MemoryProposalActorRow>> cmd_list_memory_proposal_actors(
    capsule::SharedCapsuleState& state) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return runs::list_memory_proposal_actors(path);
}

Result<services::work::ThreadReviewResult> cmd_review_thread_for_memory(capsule::SharedCapsuleState& state,
                                                                         int64_t thread_id) {
  QM_TRY(auto path, capsule::current_db_path(state));
  return services::work::review_thread_for_memory(path, thread_id);
}

}  // namespace

std::vector<CommandRow> proposal_command_rows() {
  return {
      command("create_memory_proposal", &cmd_create_memory_proposal, {"req"}),
      command("list_memory_proposals", &cmd_list_memory_proposals, {"req"}),
      command("list_memory_proposal_actions", &cmd_list_memory_proposal_actions, {"proposalId"}),
      command("list_memory_proposal_actors", &cmd_list_memory_proposal_actors, {}),
      command("review_thread_for_memory", &cmd_review_thread_for_memory, {"threadId"}),
  };
}

}  // namespace qm::commands
