/*
 * Binds the commands for runs, their logs and sources, and run groups to storage::runs, and the
 * one that sends a message to services::model_runs.
 */
#include "main/commands.h"
#include "services/model_runs.h"
#include "storage/runs/run_groups.h"
#include "storage/runs/run_logs.h"
#include "storage/runs/run_sources.h"
#include "storage/runs/runs.h"

namespace qm::commands {

std::vector<CommandRow> run_command_rows() {
  namespace runs = storage::runs;
  // Most rows pass their fields inside one "req" object, but append_run_log names its four fields
  // separately. Groups can be fetched in two ways: get_run_group takes "runGroupId", and
  // get_run_group_for_run takes the "runId" of a run. The command send_message_and_log_run is
  // bound to a function without the "_run" ending.
  return {
      capsule_command<&runs::create_run>("create_run", {"req"}),
      capsule_command<&runs::finish_run>("finish_run", {"runId", "req"}),
      capsule_command<&runs::get_run>("get_run", {"runId"}),
      capsule_command<&runs::list_runs>("list_runs", {"req"}),
      capsule_command<&runs::append_run_log>("append_run_log", {"runId", "level", "message", "dataJson"}),
      capsule_command<&runs::list_run_logs>("list_run_logs", {"runId"}),
      capsule_command<&runs::attach_run_sources>("attach_run_sources", {"runId", "sources"}),
      capsule_command<&runs::list_run_sources>("list_run_sources", {"runId"}),
      capsule_command<&runs::create_run_group>("create_run_group", {"req"}),
      capsule_command<&runs::append_run_group_item>("append_run_group_item", {"req"}),
      capsule_command<&runs::get_run_group>("get_run_group", {"runGroupId"}),
      capsule_command<&runs::get_run_group_for_run>("get_run_group_for_run", {"runId"}),
      capsule_command<&runs::list_run_groups>("list_run_groups", {"req"}),
      capsule_command<&runs::list_comparison_groups>("list_comparison_groups", {"req"}),
      capsule_command<&services::model_runs::send_message_and_log>("send_message_and_log_run", {"req"}),
  };
}

}  // namespace qm::commands
