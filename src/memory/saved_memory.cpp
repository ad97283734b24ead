/*
 * Validates, stores, changes and lists saved memory items in SQLite, and logs each change as a
 * decision row. The functions that create, update, confirm or deprecate an item open their own
 * connection and do their writes in one transaction, while the import insert, the conflict
 * resolution and the decision insert work on a connection passed in by the caller. Create, update
 * and confirm share one path: write the item, let it displace active rivals, then log the action
 * with the ids it displaced. The item just written is the winner, so the latest action decides,
 * not the larger id.
 */
#include "memory/saved_memory.h"

#include "core/unicode.h"
#include "storage/row_reader.h"

namespace qm::memory {
namespace {

using json::Json;

constexpr const char* kNotFound = "ERR_NOT_FOUND: saved memory item does not exist";
constexpr const char* kInvalidStatus = "ERR_INVALID_STATUS: status must be active|deprecated";
// Shared by manual deprecation and conflict resolution. It has no condition on the current status,
// so an item that is already deprecated still counts as one changed row.
constexpr const char* kDeprecateSql =
    "UPDATE saved_memory_items SET status = 'deprecated', updated_at = " QM_SQL_NOW " WHERE id = ?1";
constexpr const char* kItemColumns =
    "id, type, scope, scope_id, key, value, confidence, status, source_kind, source_id, tags, expires_at, pinned, "
    "created_at, updated_at, last_confirmed_at";

Status validate_status(std::string_view status) {
  if (status != "active" && status != "deprecated") return err(kInvalidStatus);
  return {};
}

// An absent field passes, which lets a patch leave it out; create hands over plain strings, so
// there both are checked. Trimming serves the test alone: "  a " passes and is stored with its
// spaces, while "   " is refused.
Status validate_key_value(const std::optional<std::string>& key, const std::optional<std::string>& value) {
  if (key && unicode::trim(*key).empty()) return err("ERR_INVALID_KEY: key must not be empty");
  if (value && unicode::trim(*value).empty()) return err("ERR_INVALID_VALUE: value must not be empty");
  return {};
}

Json ids_json(const std::vector<int64_t>& ids) {
  Json out = Json::array();
  for (int64_t id : ids) out.push_back(id);
  return out;
}

constexpr auto map_item = sqlite::read_row<SavedMemoryItemRow>;

using Bind = sqlite::Value;

// Turns a nullable patch field into a bind value, with null becoming SQL NULL. Callers test
// given() first, because an absent field must not reach the statement at all.
template <class T>
Bind bind_nullable(const Nullable<T>& field) {
  if (field.is_null()) return std::nullopt;
  if constexpr (std::is_same_v<T, std::string>) return field.value;
  else return Bind(field.value);
}

}  // namespace

Status validate_saved_memory_type(std::string_view type) {
  if (type != "preference" && type != "rule" && type != "commitment" && type != "heuristic")
    return err("ERR_INVALID_TYPE: type must be preference|rule|commitment|heuristic");
  return {};
}

Status validate_saved_memory_scope(std::string_view scope) {
  if (scope != "global" && scope != "project" && scope != "thread")
    return err("ERR_INVALID_SCOPE: scope must be global|project|thread");
  return {};
}

// Checks only the pairing, so an unknown scope name passes; the scope itself has to be validated
// separately. For example, "global" with id 5 and "project" without an id are both refused.
Status validate_saved_memory_scope_id(std::string_view scope, const std::optional<int64_t>& scope_id) {
  if (scope == "global" && scope_id) return err("ERR_INVALID_SCOPE: global scope must not provide scope_id");
  if ((scope == "project" || scope == "thread") && !scope_id)
    return err("ERR_INVALID_SCOPE: project/thread scope requires scope_id");
  return {};
}

Status insert_saved_memory_decision(sqlite::Connection& conn, int64_t item_id, std::string_view action,
                                    std::string_view summary, const std::optional<Json>& data) {
  // Stays empty when there is no data, so data_json is stored as NULL rather than as JSON text.
  std::optional<std::string> data_text;
  if (data) data_text = json::dump_compact(*data, json::Keys::sorted);
  QM_CHECK(
      conn.execute("INSERT INTO saved_memory_decisions (item_id, action, summary, data_json) VALUES (?1, ?2, ?3, ?4)",
                   item_id, action, summary, data_text));
  return {};
}

// Reads the winner's current row instead of taking key and scope from the caller, so it must run
// after the item has been written. Its updates and log entries are separate statements, and the
// caller's transaction is what makes them one unit.
Result<std::vector<int64_t>> resolve_saved_memory_conflicts_for_item(sqlite::Connection& conn, int64_t winner_id,
                                                                     std::string_view reason) {
  struct Winner {
    std::string key, scope;
    std::optional<int64_t> scope_id;
    std::string status;
  };
  QM_TRY(auto winner, conn.query_optional(
                          "SELECT key, scope, scope_id, status FROM saved_memory_items WHERE id = ?1",
                          [](const sqlite::Statement& r) {
                            return Winner{r.get_text(0), r.get_text(1), r.get_optional_int64(2), r.get_text(3)};
                          },
                          winner_id));
  if (!winner) return err(kNotFound);
  // An item that is not active displaces nothing, so this returns an empty list and writes no
  // entries.
  if (winner->status != "active") return std::vector<int64_t>{};
  // In SQL, scope_id = NULL is never true, so global items, which have no scope id, need the
  // explicit IS NULL branch to match each other. If item 9 wins for a global key that items 4 and
  // 7 also hold as active, the losers are 7, then 4.
  QM_TRY(auto losers, conn.query(
                          "SELECT id FROM saved_memory_items WHERE id <> ?1 AND status = 'active' AND key = ?2 "
                          "AND scope = ?3 AND ((scope_id IS NULL AND ?4 IS NULL) OR scope_id = ?4) "
                          "ORDER BY id DESC",
                          [](const sqlite::Statement& r) { return r.get_int64(0); }, winner_id, winner->key,
                          winner->scope, winner->scope_id));
  for (int64_t loser : losers) {
    QM_CHECK(conn.execute(kDeprecateSql, loser));
    QM_CHECK(insert_saved_memory_decision(conn, loser, "auto_deprecated_conflict",
                                          "Deprecated due to conflict with a newer active item.",
                                          Json::object({{"reason", reason}, {"winner_item_id", winner_id}})));
  }
  // The winner gets an entry only if it displaced something, and that single entry lists all the
  // deprecated ids.
  if (!losers.empty()) {
    QM_CHECK(
        insert_saved_memory_decision(conn, winner_id, "conflict_resolution_winner",
                                     "Won deterministic conflict resolution for matching key/scope.",
                                     Json::object({{"deprecated_item_ids", ids_json(losers)}, {"reason", reason}})));
  }
  return losers;
}

Result<int64_t> create_saved_memory_item(const std::filesystem::path& db_path, CreateSavedMemoryItemRequest req) {
  QM_CHECK(validate_saved_memory_type(req.type));
  QM_CHECK(validate_saved_memory_scope(req.scope));
  QM_CHECK(validate_key_value(req.key, req.value));
  QM_CHECK(validate_saved_memory_scope_id(req.scope, req.scope_id));
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // The lambda's result decides the outcome: an error from any step undoes the insert, the
  // deprecations and the log entries together.
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Result<int64_t> {
    QM_CHECK(tx.execute(
        "INSERT INTO saved_memory_items (type, scope, scope_id, key, value, confidence, status, source_kind, "
        "source_id, tags, expires_at, pinned) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'active', ?7, ?8, ?9, ?10, ?11)",
        req.type, req.scope, req.scope_id, req.key, req.value, req.confidence, req.source_kind.value_or("manual"),
        req.source_id, req.tags, req.expires_at, static_cast<int64_t>(req.pinned.value_or(false) ? 1 : 0)));
    // Read this before resolving conflicts: the decision rows inserted there go through the same
    // connection and would change the last inserted rowid.
    const int64_t id = tx.last_insert_rowid();
    QM_TRY(auto deprecated, resolve_saved_memory_conflicts_for_item(tx, id, "create_active_item"));
    QM_CHECK(insert_saved_memory_decision(tx, id, "created", "Created saved memory item.",
                                          Json::object({{"conflicts_deprecated", ids_json(deprecated)}})));
    return id;
  });
}

// Builds an UPDATE from just the fields given in the patch, checks the scope pairing as it will be
// after the change, then writes, resolves conflicts and logs in one transaction.
Status update_saved_memory_item(const std::filesystem::path& db_path, int64_t item_id,
                                UpdateSavedMemoryItemRequest req) {
  if (req.type) QM_CHECK(validate_saved_memory_type(*req.type));
  if (req.scope) QM_CHECK(validate_saved_memory_scope(*req.scope));
  if (req.status) QM_CHECK(validate_status(*req.status));
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  struct Stored {
    std::string scope;
    std::optional<int64_t> scope_id;
  };
  QM_TRY(auto stored, conn.query_optional(
                          "SELECT scope, scope_id FROM saved_memory_items WHERE id = ?1",
                          [](const sqlite::Statement& r) {
                            return Stored{r.get_text(0), r.get_optional_int64(1)};
                          },
                          item_id));
  if (!stored) return err(kNotFound);

  std::string assignments;
  std::vector<Bind> binds;
  // Adds a column and its value in step, because the plain ? placeholders are matched by position.
  // A patch with type and value gives "type = ?, value = ?" and two binds in that order. Column
  // names come from the literals below, never from the request.
  auto set = [&](const char* column, Bind value) {
    if (!assignments.empty()) assignments += ", ";
    assignments += std::string(column) + " = ?";
    binds.push_back(std::move(value));
  };
  if (req.type) set("type", *req.type);
  if (req.scope) set("scope", *req.scope);
  if (req.scope_id.given()) set("scope_id", bind_nullable(req.scope_id));
  QM_CHECK(validate_key_value(req.key, req.value));
  if (req.key) set("key", *req.key);
  if (req.value) set("value", *req.value);
  if (req.confidence.given()) set("confidence", bind_nullable(req.confidence));
  if (req.status) set("status", *req.status);
  if (req.source_kind) set("source_kind", *req.source_kind);
  if (req.source_id.given()) set("source_id", bind_nullable(req.source_id));
  if (req.tags.given()) set("tags", bind_nullable(req.tags));
  if (req.expires_at.given()) set("expires_at", bind_nullable(req.expires_at));
  if (req.pinned) set("pinned", static_cast<int64_t>(*req.pinned ? 1 : 0));
  // An empty patch on an existing item succeeds without touching updated_at, resolving conflicts
  // or adding a decision.
  if (assignments.empty()) return {};

  // The pairing is checked on the merged result, since a patch may carry only one half. Moving an
  // item from project 5 to "global" is refused unless the patch also sets scope_id to null; giving
  // only a new scope_id keeps the stored scope.
  const std::string scope_after = req.scope.value_or(stored->scope);
  std::optional<int64_t> scope_id_after = stored->scope_id;
  if (req.scope_id.given())
    scope_id_after = req.scope_id.has_value() ? std::optional(req.scope_id.value) : std::nullopt;
  QM_CHECK(validate_saved_memory_scope_id(scope_after, scope_id_after));

  // The timestamp is an SQL expression without a placeholder, so it does not shift the binds. The
  // item id must be pushed last to meet the ? in the WHERE clause.
  assignments += ", updated_at = (" QM_SQL_NOW ")";
  binds.push_back(item_id);
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    QM_CHECK(tx.execute_values("UPDATE saved_memory_items SET " + assignments + " WHERE id = ?", binds));
    struct After {
      std::string status, key;
    };
    // Read back because the patch may have left out status or key, and both the conflict step and
    // the log entry need the values now stored.
    QM_TRY(auto after, tx.query_one(
                           "SELECT status, key FROM saved_memory_items WHERE id = ?1",
                           [](const sqlite::Statement& r) {
                             return After{r.get_text(0), r.get_text(1)};
                           },
                           item_id));
    std::vector<int64_t> deprecated;
    // Any edit of an active item makes it the winner, even one that leaves key and scope alone. A
    // changed key or scope can bring it up against a different set of rivals.
    if (after.status == "active") {
      QM_TRY(auto ids, resolve_saved_memory_conflicts_for_item(tx, item_id, "update_item"));
      deprecated = std::move(ids);
    }
    return insert_saved_memory_decision(
        tx, item_id, "updated", "Updated saved memory item.",
        Json::object({{"conflicts_deprecated", ids_json(deprecated)}, {"key", after.key}, {"status", after.status}}));
  });
}

// Also revives a deprecated item. If item 4 lost to item 9, confirming 4 makes it active again and
// deprecates 9, provided they still share key, scope and scope id.
Status confirm_saved_memory_item(const std::filesystem::path& db_path, int64_t item_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    QM_TRY(int64_t changed, tx.execute("UPDATE saved_memory_items SET status = 'active', "
                                       "last_confirmed_at = " QM_SQL_NOW ", updated_at = " QM_SQL_NOW " WHERE id = ?1",
                                       item_id));
    // No matching row means the id is unknown; stopping here avoids logging a decision for an item
    // that does not exist.
    if (changed == 0) return err(kNotFound);
    QM_TRY(auto deprecated, resolve_saved_memory_conflicts_for_item(tx, item_id, "confirm_item"));
    return insert_saved_memory_decision(tx, item_id, "confirmed",
                                        "Confirmed saved memory item and applied conflict policy.",
                                        Json::object({{"conflicts_deprecated", ids_json(deprecated)}}));
  });
}

// Repeating the call on a deprecated item succeeds, refreshes updated_at and logs another entry.
// No conflict step is needed, since removing an active item cannot create a rival.
Status deprecate_saved_memory_item(const std::filesystem::path& db_path, int64_t item_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    QM_TRY(int64_t changed, tx.execute(kDeprecateSql, item_id));
    if (changed == 0) return err(kNotFound);
    return insert_saved_memory_decision(tx, item_id, "deprecated_manual", "Manually deprecated saved memory item.",
                                        std::nullopt);
  });
}

Result<std::vector<SavedMemoryItemRow>> list_saved_memory_items(const std::filesystem::path& db_path,
                                                                ListSavedMemoryItemsRequest req) {
  if (req.scope) QM_CHECK(validate_saved_memory_scope(*req.scope));
  if (req.status) QM_CHECK(validate_status(*req.status));
  if (req.type) QM_CHECK(validate_saved_memory_type(*req.type));
  // Absent filters add no condition, so a request without any lists items of every status and
  // scope.
  sqlite::SqlFilter filter;
  filter.when_given("scope = ?", req.scope);
  filter.when_given("scope_id = ?", req.scope_id);
  filter.when_given("type = ?", req.type);
  filter.when_given("status = ?", req.status);
  filter.when_given("pinned = ?", req.pinned);
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // Limit and offset follow the filter values because their placeholders come last. With scope and
  // pinned given, the binds are scope, pinned, 200, 0 by default. The id breaks ties between equal
  // timestamps, which keeps the order definite across pages.
  return conn.query_values(std::string("SELECT ") + kItemColumns + " FROM saved_memory_items" + filter.where_clause() +
                               " ORDER BY pinned DESC, updated_at DESC, id DESC LIMIT ? OFFSET ?",
                           map_item, filter.values_then({req.limit.value_or(200), req.offset.value_or(0)}));
}

// Returns the newest entries first. An id without entries gives an empty list, not an error, as
// the item itself is not looked up.
Result<std::vector<SavedMemoryDecisionRow>> list_saved_memory_decisions(const std::filesystem::path& db_path,
                                                                        ListSavedMemoryDecisionsRequest req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(
      "SELECT id, item_id, action, summary, data_json, created_at FROM saved_memory_decisions WHERE item_id = ?1 "
      "ORDER BY id DESC LIMIT ?2 OFFSET ?3",
      [](const sqlite::Statement& r) {
        // Column positions follow the SELECT list. The data column is read as optional because
        // manual deprecations and imports store NULL there.
        return SavedMemoryDecisionRow{r.get_int64(0), r.get_int64(1),         r.get_text(2),
                                      r.get_text(3),  r.get_optional_text(4), r.get_text(5)};
      },
      req.item_id, req.limit.value_or(200), req.offset.value_or(0));
}

Status insert_imported_item(sqlite::Connection& conn, const ImportedMemoryItem& item) {
  // The fixed values satisfy the scope rule by themselves: global with a NULL scope id. An
  // imported item can therefore share its key with another active global item until a create,
  // update or confirm on that key settles it.
  static constexpr std::string_view kInsertItem =
      "INSERT INTO saved_memory_items (type, scope, scope_id, key, value, confidence, status, source_kind, "
      "source_id, tags, expires_at, pinned) VALUES ('heuristic', 'global', NULL, ?1, ?2, ?3, 'active', ?4, NULL, ?5, "
      "NULL, ?6)";
  static constexpr std::string_view kInsertDecision =
      "INSERT INTO saved_memory_decisions (item_id, action, summary, data_json) VALUES (?1, 'imported', ?2, NULL)";
  QM_CHECK(conn.execute(kInsertItem, item.key, item.value, item.confidence, item.source_kind, item.tags,
                        item.pinned ? int64_t{1} : int64_t{0}));
  // Taken right after the item insert, since the decision insert below would replace it with its
  // own rowid.
  const int64_t item_id = conn.last_insert_rowid();
  QM_CHECK(conn.execute(kInsertDecision, item_id, item.summary));
  return {};
}

}  // namespace qm::memory
