/*
 * Runs the SELECTs that turn saved memory, proposals and decisions into health figures, JSON rows
 * and counts. The health figures combine one ordered scan, from which conflicts are grouped in
 * memory, with four separate counts. The JSON loaders hand a fixed statement to load_json_rows,
 * which takes its keys from the statement's column names, so changing a column list changes what
 * readers of the JSON see.
 */
#include "memory/memory_state.h"

#include <cmath>
#include <set>

#include "core/unicode.h"

namespace qm::memory {
namespace {

// Every active item in group order; the groups are formed here, one row per item, so each id
// stays next to its own value whatever the values hold.
constexpr const char* kActiveItemsByGroup =
    "SELECT key, scope, scope_id, id, value FROM saved_memory_items WHERE status = 'active' "
    "ORDER BY key, scope, scope_id, id";

// status sorts as text, which puts 'active' ahead of 'deprecated', and pinned DESC puts 1 ahead of
// 0 within each status.
constexpr const char* kItemsByLatestUpdate =
    "SELECT id, type, scope, scope_id, key, value, confidence, status, source_kind, source_id, tags, expires_at, "
    "pinned, created_at, updated_at, last_confirmed_at FROM saved_memory_items ORDER BY status, pinned DESC, "
    "updated_at DESC";
// Ending in id makes the order complete, so unchanged data gives the same sequence on each run.
constexpr const char* kItemsByScopeAndKey =
    "SELECT id, type, scope, scope_id, key, value, confidence, status, source_kind, source_id, tags, expires_at, "
    "pinned, created_at, updated_at, last_confirmed_at FROM saved_memory_items ORDER BY status, pinned DESC, scope, "
    "key, id";
constexpr const char* kProposalsSql =
    "SELECT id, proposal_type, source_run_id, target_scope, payload_json, status, created_at, reviewed_at "
    "FROM memory_proposals ORDER BY created_at DESC, id DESC";
constexpr const char* kDecisionsSql =
    "SELECT id, item_id, action, summary, data_json, created_at FROM saved_memory_decisions "
    "ORDER BY created_at DESC, id DESC";
constexpr const char* kActionsSql =
    "SELECT id, proposal_id, action, actor, notes, data_json, created_at FROM memory_proposal_actions "
    "ORDER BY created_at DESC, id DESC";

// A project id and a thread id can be the same number, so each branch tests the scope before it
// compares scope_id.
constexpr const char* kActiveItemsOfProject =
    "SELECT COUNT(*) FROM saved_memory_items WHERE status = 'active' AND ((scope = 'project' AND scope_id = ?1) "
    "OR (scope = 'thread' AND scope_id IN (SELECT id FROM threads WHERE project_id = ?1)))";
// Any text is accepted as a payload; one that is not JSON counts for no project (CASE, unlike AND,
// keeps json_extract from ever seeing it).
constexpr const char* kPendingProposalsOfProject =
    "SELECT COUNT(*) FROM memory_proposals WHERE status = 'pending' AND CASE WHEN json_valid(payload_json) THEN "
    "json_extract(payload_json, '$.target_project_id') = ?1 "
    "OR json_extract(payload_json, '$.memory_item.scope_id') IN (SELECT id FROM threads WHERE project_id = ?1) "
    "ELSE 0 END";

// The statements use ?1 more than once, but it is one parameter and is bound once. COUNT gives a
// row even when nothing matches, so an unknown project yields 0 and not a missing row.
Result<int64_t> count_of_project(sqlite::Connection& conn, const char* sql, int64_t project_id) {
  return conn.query_one(
      sql, [](const sqlite::Statement& r) { return r.get_int64(0); }, project_id);
}

}  // namespace

Result<int64_t> count(sqlite::Connection& conn, std::string_view sql) {
  return conn.query_one(sql, [](const sqlite::Statement& r) { return r.get_int64(0); });
}

Result<MemoryHealthExport> load_health(sqlite::Connection& conn) {
  MemoryHealthExport health;
  struct Row {
    std::string key, scope;
    std::optional<int64_t> scope_id;
    int64_t id;
    std::string value;
  };
  // Columns are read by position, so this order has to follow the SELECT list of
  // kActiveItemsByGroup.
  QM_TRY(auto rows, conn.query(kActiveItemsByGroup, [](const sqlite::Statement& r) {
    return Row{r.get_text(0), r.get_text(1), r.get_optional_int64(2), r.get_int64(3), r.get_text(4)};
  }));
  // Each pass handles the run of rows from start up to, but not including, end. The ORDER BY has
  // put equal key, scope and scope_id next to each other, so one pass over the rows finds every
  // group.
  for (size_t start = 0; start < rows.size();) {
    size_t end = start + 1;
    // Two empty scope_id values compare equal here, unlike NULL = NULL in SQL, so items without a
    // scope id can form a group.
    while (end < rows.size() && rows[end].key == rows[start].key && rows[end].scope == rows[start].scope &&
           rows[end].scope_id == rows[start].scope_id)
      ++end;
    // Repeating one value is no conflict: "tea", "tea" leaves one distinct value and the group is
    // skipped. "tea", "coffee", "tea" leaves two, and the group then lists all three items, the
    // repeated value included.
    std::set<std::string> distinct;
    for (size_t i = start; i < end; ++i) distinct.insert(rows[i].value);
    if (distinct.size() > 1) {
      MemoryConflictExport group{rows[start].key, rows[start].scope, rows[start].scope_id, {}, {}};
      for (size_t i = start; i < end; ++i) {
        group.item_ids.push_back(rows[i].id);
        group.values.push_back(rows[i].value);
      }
      health.conflicts.push_back(std::move(group));
    }
    start = end;
  }
  QM_TRY(health.active_count, count(conn, "SELECT COUNT(*) FROM saved_memory_items WHERE status = 'active'"));
  QM_TRY(health.deprecated_count, count(conn, "SELECT COUNT(*) FROM saved_memory_items WHERE status = 'deprecated'"));
  QM_TRY(health.pending_proposal_count, count(conn, "SELECT COUNT(*) FROM memory_proposals WHERE status = 'pending'"));
  // COALESCE takes the first date that is set, so an item confirmed ten days ago is not counted
  // even if it was created a year ago.
  QM_TRY(health.old_unconfirmed_count,
         count(conn,
               "SELECT COUNT(*) FROM saved_memory_items WHERE status = 'active' AND "
               "COALESCE(last_confirmed_at, updated_at, created_at) < datetime('now', '-90 days')"));
  // Counts groups, not items: three items in one conflict add 1.
  health.conflict_count = static_cast<int64_t>(health.conflicts.size());
  return health;
}

Result<json::Json> load_json_rows(sqlite::Connection& conn, std::string_view sql) {
  QM_TRY(std::vector<json::Json> rows, conn.query(sql, [](const sqlite::Statement& stmt) {
    json::Json row = json::Json::object();
    for (int i = 0; i < stmt.column_count(); ++i) {
      json::Json cell;
      // SQLite gives a type to each value, not to the column, so it is asked for again in every
      // row.
      switch (stmt.column_type(i)) {
        case SQLITE_NULL: cell = nullptr; break;
        case SQLITE_INTEGER: cell = stmt.get_int64(i); break;
        case SQLITE_FLOAT: {
          double d = stmt.get_double(i);
          // JSON has no way to write infinity or NaN.
          cell = std::isfinite(d) ? json::Json(d) : json::Json(nullptr);
          break;
        }
        // SQLite does not check that stored text is valid UTF-8, and JSON text has to be.
        case SQLITE_TEXT: cell = unicode::lossy_utf8(stmt.get_text(i)); break;
        // What remains is a blob; one of three bytes becomes "<3 bytes>".
        default: cell = "<" + std::to_string(stmt.get_blob(i).size()) + " bytes>"; break;
      }
      // The column name is the key, so a statement needs distinct names or a later column replaces
      // an earlier one.
      row[stmt.column_name(i)] = std::move(cell);
    }
    return json::sorted_keys(row);
  }));
  // Made an array at once, so that no rows gives [] and not null.
  json::Json out = json::Json::array();
  for (auto& row : rows) out.push_back(std::move(row));
  return out;
}

Result<MemoryHealthExport> health(const std::filesystem::path& db_path) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return load_health(conn);
}

Result<json::Json> load_item_rows(sqlite::Connection& conn, ItemOrder order) {
  // Whatever is not latest_update takes the second statement, so a new enumerator needs its own
  // branch here.
  return load_json_rows(conn, order == ItemOrder::latest_update ? kItemsByLatestUpdate : kItemsByScopeAndKey);
}

Result<json::Json> load_proposal_rows(sqlite::Connection& conn) { return load_json_rows(conn, kProposalsSql); }

Result<json::Json> load_proposal_action_rows(sqlite::Connection& conn) { return load_json_rows(conn, kActionsSql); }

Result<json::Json> load_decision_rows(sqlite::Connection& conn) { return load_json_rows(conn, kDecisionsSql); }

Result<int64_t> count_active_items_of_project(sqlite::Connection& conn, int64_t project_id) {
  return count_of_project(conn, kActiveItemsOfProject, project_id);
}

// A path missing from the payload makes json_extract return NULL, which matches neither
// comparison, so such a proposal is not counted.
Result<int64_t> count_pending_proposals_of_project(sqlite::Connection& conn, int64_t project_id) {
  return count_of_project(conn, kPendingProposalsOfProject, project_id);
}

}  // namespace qm::memory
