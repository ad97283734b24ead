// Run groups: runs that answered one prompt, kept together for side-by-side inspection. Items copy
// the run's route and status when added and are not kept in step with the run; the comparison
// summaries count the runs' current statuses instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"

namespace qm::storage::runs {

struct RunGroupRow {
  int64_t id = 0;
  std::string group_type;
  std::optional<std::string> prompt_snapshot;
  std::optional<std::string> context_snapshot;
  std::string created_at;
};
QM_RECORD(RunGroupRow, id, group_type, prompt_snapshot, context_snapshot, created_at)

struct RunGroupItemRow {
  int64_t id = 0;
  int64_t run_group_id = 0;
  int64_t run_id = 0;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> status;
  std::string created_at;
};
QM_RECORD(RunGroupItemRow, id, run_group_id, run_id, provider, model, status, created_at)

struct GetRunGroupResult {
  RunGroupRow group;
  std::vector<RunGroupItemRow> items;  // oldest first
};
QM_RECORD(GetRunGroupResult, group, items)

struct ComparisonGroupSummaryRow {
  int64_t id = 0;
  std::string created_at;
  int64_t item_count = 0;
  int64_t succeeded_count = 0;
  int64_t failed_count = 0;
  int64_t queued_count = 0;
  std::optional<int64_t> sample_run_id;  // the smallest member run id
  std::optional<int64_t> project_id;     // the smallest among the member runs
  std::optional<int64_t> thread_id;      // the smallest among the member runs
};
QM_RECORD(ComparisonGroupSummaryRow, id, created_at, item_count, succeeded_count, failed_count, queued_count,
          sample_run_id, project_id, thread_id)

struct CreateRunGroupRequest {
  std::string group_type;
  std::optional<std::string> prompt_snapshot;
  std::optional<std::string> context_snapshot;
};
QM_RECORD(CreateRunGroupRequest, group_type, prompt_snapshot, context_snapshot)

struct AppendRunGroupItemRequest {
  int64_t run_group_id = 0;
  int64_t run_id = 0;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> status;
};
QM_RECORD(AppendRunGroupItemRequest, run_group_id, run_id, provider, model, status)

struct ListRunGroupsRequest {
  std::optional<std::string> group_type;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};
QM_RECORD(ListRunGroupsRequest, group_type, limit, offset)

struct ListComparisonGroupsRequest {
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};
QM_RECORD(ListComparisonGroupsRequest, project_id, thread_id, limit, offset)

Result<int64_t> create_run_group(const std::filesystem::path& db_path, const CreateRunGroupRequest& req);

// Fails on a missing group or run (foreign key) and on a run already in the group (unique key).
Result<int64_t> append_run_group_item(const std::filesystem::path& db_path, const AppendRunGroupItemRequest& req);

Result<std::optional<GetRunGroupResult>> get_run_group(const std::filesystem::path& db_path, int64_t run_group_id);

// The group the run was first added to, or nothing.
Result<std::optional<GetRunGroupResult>> get_run_group_for_run(const std::filesystem::path& db_path, int64_t run_id);

// Newest first; limit and offset go to SQLite unchanged.
Result<std::vector<RunGroupRow>> list_run_groups(const std::filesystem::path& db_path, const ListRunGroupsRequest& req);

// Model comparison groups with a run of the given project or thread, newest first.
Result<std::vector<ComparisonGroupSummaryRow>> list_comparison_groups(const std::filesystem::path& db_path,
                                                                      const ListComparisonGroupsRequest& req);

}  // namespace qm::storage::runs
