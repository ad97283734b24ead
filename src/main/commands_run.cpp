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

// Copies the open database path (releasing the capsule lock) before the operation runs.
template <class Op>
auto on_open_capsule(SharedCapsuleState& state, Op&& op) -> decltype(op(std::filesystem::path{})) {
  QM_TRY(auto db_path, capsule::current_db_path(state));
  return op(db_path);
}

Result<int64_t> create_run(SharedCapsuleState& state, runs::CreateRunRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return runs::create_run(db, req); });
}

Status finish_run(SharedCapsuleState& state, int64_t run_id, runs::FinishRunRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return runs::finish_run(db, run_id, req); });
}

Result<std::optional<runs::RunRow>> get_run(SharedCapsuleState& state, int64_t run_id) {
  return on_open_capsule(state, [&](const auto& db) { return runs::get_run(db, run_id); });
}

Result<std::vector<runs::RunRow>> list_runs(SharedCapsuleState& state, runs::ListRunsRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return runs::list_runs(db, req); });
}

Result<int64_t> append_run_log(SharedCapsuleState& state, int64_t run_id, std::string level, std::string message,
                               std::optional<std::string> data_json) {
  return on_open_capsule(state, [&](const auto& db) { return runs::append_run_log(db, run_id, level, message, data_json); });
}

Result<std::vector<runs::RunLogRow>> list_run_logs(SharedCapsuleState& state, int64_t run_id) {
  return on_open_capsule(state, [&](const auto& db) { return runs::list_run_logs(db, run_id); });
}

Status attach_run_sources(SharedCapsuleState& state, int64_t run_id, std::vector<runs::RunSourceTriple> sources) {
  return on_open_capsule(state, [&](const auto& db) { return runs::attach_run_sources(db, run_id, sources); });
}

Result<std::vector<runs::RunSourceRow>> list_run_sources(SharedCapsuleState& state, int64_t run_id) {
  return on_open_capsule(state, [&](const auto& db) { return runs::list_run_sources(db, run_id); });
}

Result<int64_t> create_run_group(SharedCapsuleState& state, runs::CreateRunGroupRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return runs::create_run_group(db, req); });
}

Result<int64_t> append_run_group_item(SharedCapsuleState& state, runs::AppendRunGroupItemRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return runs::append_run_group_item(db, req); });
}

Result<std::optional<runs::GetRunGroupResult>> get_run_group(SharedCapsuleState& state, int64_t run_group_id) {
  return on_open_capsule(state, [&](const auto& db) { return runs::get_run_group(db, run_group_id); });
}

Result<std::optional<runs::GetRunGroupResult>> get_run_group_for_run(SharedCapsuleState& state, int64_t run_id) {
  return on_open_capsule(state, [&](const auto& db) { return runs::get_run_group_for_run(db, run_id); });
}

Result<std::vector<runs::RunGroupRow>> list_run_groups(SharedCapsuleState& state, runs::ListRunGroupsRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return runs::list_run_groups(db, req); });
}

Result<std::vector<runs::ComparisonGroupSummaryRow>> list_comparison_groups(SharedCapsuleState& state,
                                                                            runs::ListComparisonGroupsRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return runs::list_comparison_groups(db, req); });
}

Result<services::model_runs::SendMessageAndLogRunResult> send_message_and_log_run(
    SharedCapsuleState& state, services::model_runs::SendMessageAndLogRunRequest req) {
  return on_open_capsule(state, [&](const auto& db) { return services::model_runs::send_message_and_log(db, req); });
}

}  // namespace

std::vector<CommandRow> run_command_rows() {
  return {
      command("create_run", &create_run, {"req"}),
      command("finish_run", &finish_run, {"runId", "req"}),
      command("get_run", &get_run, {"runId"}),
      command("list_runs", &list_runs, {"req"}),
      command("append_run_log", &append_run_log, {"runId", "level", "message", "dataJson"}),
      command("list_run_logs", &list_run_logs, {"runId"}),
      command("attach_run_sources", &attach_run_sources, {"runId", "sources"}),
      command("list_run_sources", &list_run_sources, {"runId"}),
      command("create_run_group", &create_run_group, {"req"}),
      command("append_run_group_item", &append_run_group_item, {"req"}),
      command("get_run_group", &get_run_group, {"runGroupId"}),
      command("get_run_group_for_run", &get_run_group_for_run, {"runId"}),
      command("list_run_groups", &list_run_groups, {"req"}),
      command("list_comparison_groups", &list_comparison_groups, {"req"}),
      command("send_message_and_log_run", &send_message_and_log_run, {"req"}),
  };
}

}  // namespace qm::commands
