#include "capsule/runtime_state.h"
#include "main/commands.h"
#include "services/model_runs.h"
#include "storage/runs/run_groups.h"
#include "storage/runs/run_logs.h"
#include "storage/runs/run_sources.h"
#include "storage/runs/runs.h"

namespace qm::commands {
namespace {

namespace runs = storage::runs;
using capsule::SharedCapsuleState;

Result<int64_t> cmd_create_run(SharedCapsuleState& state, runs::CreateRunRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::create_run(db, req);
}

Status cmd_finish_run(SharedCapsuleState& state, int64_t run_id, runs::FinishRunRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::finish_run(db, run_id, req);
}

Result<std::optional<runs::RunRow>> cmd_get_run(SharedCapsuleState& state, int64_t run_id) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::get_run(db, run_id);
}

Result<std::vector<runs::RunRow>> cmd_list_runs(SharedCapsuleState& state, runs::ListRunsRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::list_runs(db, req);
}

Result<int64_t> cmd_append_run_log(SharedCapsuleState& state, int64_t run_id, std::string level, std::string message,
                                   std::optional<std::string> data_json) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::append_run_log(db, run_id, level, message, data_json);
}

Result<std::vector<runs::RunLogRow>> cmd_list_run_logs(SharedCapsuleState& state, int64_t run_id) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::list_run_logs(db, run_id);
}

Status cmd_attach_run_sources(SharedCapsuleState& state, int64_t run_id, std::vector<runs::RunSourceTriple> sources) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::attach_run_sources(db, run_id, sources);
}

Result<std::vector<runs::RunSourceRow>> cmd_list_run_sources(SharedCapsuleState& state, int64_t run_id) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::list_run_sources(db, run_id);
}

Result<int64_t> cmd_create_run_group(SharedCapsuleState& state, runs::CreateRunGroupRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::create_run_group(db, req);
}

Result<int64_t> cmd_append_run_group_item(SharedCapsuleState& state, runs::AppendRunGroupItemRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::append_run_group_item(db, req);
}

Result<std::optional<runs::GetRunGroupResult>> cmd_get_run_group(SharedCapsuleState& state, int64_t run_group_id) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::get_run_group(db, run_group_id);
}

Result<std::optional<runs::GetRunGroupResult>> cmd_get_run_group_for_run(SharedCapsuleState& state, int64_t run_id) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::get_run_group_for_run(db, run_id);
}

Result<std::vector<runs::RunGroupRow>> cmd_list_run_groups(SharedCapsuleState& state, runs::ListRunGroupsRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::list_run_groups(db, req);
}

Result<std::vector<runs::ComparisonGroupSummaryRow>> cmd_list_comparison_groups(SharedCapsuleState& state,
                                                                                runs::ListComparisonGroupsRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return runs::list_comparison_groups(db, req);
}

Result<services::model_runs::SendMessageAndLogRunResult> cmd_send_message_and_log_run(
    SharedCapsuleState& state, services::model_runs::SendMessageAndLogRunRequest req) {
  QM_TRY(auto db, capsule::current_db_path(state));
  return services::model_runs::send_message_and_log(db, req);
}

}  // namespace

std::vector<CommandRow> run_command_rows() {
  return {
      command("create_run", &cmd_create_run, {"req"}),
      command("finish_run", &cmd_finish_run, {"runId", "req"}),
      command("get_run", &cmd_get_run, {"runId"}),
      command("list_runs", &cmd_list_runs, {"req"}),
      command("append_run_log", &cmd_append_run_log, {"runId", "level", "message", "dataJson"}),
      command("list_run_logs", &cmd_list_run_logs, {"runId"}),
      command("attach_run_sources", &cmd_attach_run_sources, {"runId", "sources"}),
      command("list_run_sources", &cmd_list_run_sources, {"runId"}),
      command("create_run_group", &cmd_create_run_group, {"req"}),
      command("append_run_group_item", &cmd_append_run_group_item, {"req"}),
      command("get_run_group", &cmd_get_run_group, {"runGroupId"}),
      command("get_run_group_for_run", &cmd_get_run_group_for_run, {"runId"}),
      command("list_run_groups", &cmd_list_run_groups, {"req"}),
      command("list_comparison_groups", &cmd_list_comparison_groups, {"req"}),
      command("send_message_and_log_run", &cmd_send_message_and_log_run, {"req"}),
  };
}

}  // namespace qm::commands
