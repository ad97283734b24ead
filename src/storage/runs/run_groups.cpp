/*
 * Stores groups of runs with their items and reads them back, singly or in pages. Functions here
 * open their own connection from the path, so calls share nothing but the database. A group has to
 * exist before items are appended, since an item names it by the id that creation returned. The
 * two lists join a fixed SELECT, the filter's conditions and a tail with order and paging;
 * read_row then turns rows into records by column position.
 */
#include "storage/runs/run_groups.h"

#include <string_view>

#include "storage/row_reader.h"
#include "storage/runs/runs.h"
#include "storage/sqlite.h"

namespace qm::storage::runs {
namespace {

// Neither id nor created_at is in the column list; both are left to the table.
constexpr std::string_view kInsertGroup =
    "INSERT INTO run_groups (group_type, prompt_snapshot, context_snapshot) VALUES (?1, ?2, ?3)";

constexpr std::string_view kInsertItem =
    "INSERT INTO run_group_items (run_group_id, run_id, provider, model, status) VALUES (?1, ?2, ?3, ?4, ?5)";

constexpr std::string_view kGetGroup =
    "SELECT id, group_type, prompt_snapshot, context_snapshot, created_at FROM run_groups WHERE id = ?1";

// Ordering by created_at alone would leave items of equal time in no fixed order; id settles it.
constexpr std::string_view kListItems =
    "SELECT id, run_group_id, run_id, provider, model, status, created_at FROM run_group_items "
    "WHERE run_group_id = ?1 ORDER BY created_at ASC, id ASC";

// The smallest item id stands for the earliest addition: with item 4 in group 9 and item 7 in
// group 2, the run yields group 9.
constexpr std::string_view kFirstGroupOfRun =
    "SELECT run_group_id FROM run_group_items WHERE run_id = ?1 ORDER BY id ASC LIMIT 1";

constexpr std::string_view kListGroupsSelect =
    "SELECT id, group_type, prompt_snapshot, context_snapshot, created_at FROM run_groups";
// Plain ? marks are numbered in order of appearance, so limit and offset must be bound after the
// filter's values.
constexpr std::string_view kListGroupsTail = " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?";

// A group without items sums nothing: its counts read 0, not NULL.
constexpr std::string_view kComparisonsSelect =
    "SELECT rg.id, rg.created_at, COUNT(rgi.id), "
    "COALESCE(SUM(CASE WHEN r.status = 'succeeded' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN r.status = 'failed' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN r.status = 'queued' THEN 1 ELSE 0 END), 0), "
    "MIN(rgi.run_id), MIN(r.project_id), MIN(r.thread_id) "
    "FROM run_groups rg "
    "LEFT JOIN run_group_items rgi ON rgi.run_group_id = rg.id "
    "LEFT JOIN runs r ON r.id = rgi.run_id";
constexpr std::string_view kComparisonsTail =
    " GROUP BY rg.id, rg.created_at ORDER BY rg.created_at DESC, rg.id DESC LIMIT ? OFFSET ?";
constexpr std::string_view kComparisonType = "rg.group_type = 'model_comparison'";
// Tests the group through its own aliases x and xr instead of narrowing the joined rows, so the
// counts still cover the whole group. For a group with runs of projects 3 and 5, a filter on 5
// counts both runs, and the project shown is 3, the smaller.
constexpr std::string_view kHasRunOfProject =
    "EXISTS (SELECT 1 FROM run_group_items x JOIN runs xr ON xr.id = x.run_id "
    "WHERE x.run_group_id = rg.id AND xr.project_id = ?)";
constexpr std::string_view kHasRunOfThread =
    "EXISTS (SELECT 1 FROM run_group_items x JOIN runs xr ON xr.id = x.run_id "
    "WHERE x.run_group_id = rg.id AND xr.thread_id = ?)";

}  // namespace

Result<int64_t> create_run_group(const std::filesystem::path& db_path, const CreateRunGroupRequest& req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_CHECK(conn.execute(kInsertGroup, req.group_type, req.prompt_snapshot, req.context_snapshot));
  // SQLite keeps this id per connection, so it has to be read from the one that did the insert.
  return conn.last_insert_rowid();
}

Result<int64_t> append_run_group_item(const std::filesystem::path& db_path, const AppendRunGroupItemRequest& req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_CHECK(conn.execute(kInsertItem, req.run_group_id, req.run_id, req.provider, req.model, req.status));
  return conn.last_insert_rowid();
}

Result<std::optional<GetRunGroupResult>> get_run_group(const std::filesystem::path& db_path, int64_t run_group_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_TRY(auto group, conn.query_optional(kGetGroup, sqlite::read_row<RunGroupRow>, run_group_id));
  // An unknown id ends here as an empty optional; a group that exists without items comes back
  // with an empty list.
  if (!group) return std::optional<GetRunGroupResult>{};
  QM_TRY(auto items, conn.query(kListItems, sqlite::read_row<RunGroupItemRow>, run_group_id));
  return std::optional<GetRunGroupResult>{GetRunGroupResult{std::move(*group), std::move(items)}};
}

Result<std::optional<GetRunGroupResult>> get_run_group_for_run(const std::filesystem::path& db_path, int64_t run_id) {
  std::optional<int64_t> group_id;
  {
    // The block ends this connection before get_run_group opens its own; only the id outlives it.
    QM_TRY(auto conn, sqlite::Connection::open(db_path));
    QM_TRY(group_id, conn.query_optional(
                         kFirstGroupOfRun, [](const sqlite::Statement& s) { return s.get_int64(0); }, run_id));
  }
  if (!group_id) return std::optional<GetRunGroupResult>{};
  return get_run_group(db_path, *group_id);
}

Result<std::vector<RunGroupRow>> list_run_groups(const std::filesystem::path& db_path,
                                                 const ListRunGroupsRequest& req) {
  sqlite::SqlFilter filter;
  filter.when_given("group_type = ?", req.group_type);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query_values(std::string(kListGroupsSelect) + filter.where_clause() + std::string(kListGroupsTail),
                           sqlite::read_row<RunGroupRow>,
                           filter.values_then({req.limit.value_or(kDefaultListLimit), req.offset.value_or(0)}));
}

Result<std::vector<ComparisonGroupSummaryRow>> list_comparison_groups(const std::filesystem::path& db_path,
                                                                      const ListComparisonGroupsRequest& req) {
  sqlite::SqlFilter filter;
  filter.require(kComparisonType);
  filter.when_given(kHasRunOfProject, req.project_id);
  // Project and thread are separate tests, so one run of the group may match the project and
  // another the thread.
  filter.when_given(kHasRunOfThread, req.thread_id);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query_values(std::string(kComparisonsSelect) + filter.where_clause() + std::string(kComparisonsTail),
                           sqlite::read_row<ComparisonGroupSummaryRow>,
                           filter.values_then({req.limit.value_or(kDefaultListLimit), req.offset.value_or(0)}));
}

}  // namespace qm::storage::runs
