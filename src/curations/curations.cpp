/*
 * Stores curations and their items through SQL on the caller's connection, with the statements'
 * outcome passed back as a Result or Status. Item order lives in the sort_order column: adding an
 * item picks or accepts a position, reordering rewrites positions, and listing sorts by them.
 * Removing an item leaves the other positions as they are, so gaps are normal.
 */
#include "curations/curations.h"

#include "core/time.h"
#include "repositories/messages.h"
#include "storage/row_reader.h"

namespace qm::curations {
namespace {

// Each item with its message and where that sits.
const std::string kListItems = R"sql(
SELECT ci.id, ci.curation_id, ci.group_id, ci.source_message_id, ci.note, ci.created_at, ci.sort_order,
       t.project_id, s.thread_id, p.name, t.title, m.created_at, m.role, m.content
FROM curation_items ci
)sql" + repositories::messages::join_message_place("ci.source_message_id") +
                               R"sql(
WHERE ci.curation_id = ?1
ORDER BY ci.sort_order ASC, ci.created_at DESC)sql";

// The placeholders follow the column order, and add_curation_item binds its values in that same
// order.
constexpr const char* kInsertItem =
    "INSERT INTO curation_items (curation_id, group_id, source_message_id, note, created_at, sort_order) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

}  // namespace

Result<std::vector<CurationSummary>> list_curations(sqlite::Connection& conn) {
  return conn.query("SELECT id, name, description, created_at FROM curations ORDER BY created_at DESC",
                    sqlite::read_row<CurationSummary>);
}

Result<CurationSummary> create_curation(sqlite::Connection& conn, const std::string& name,
                                        const std::optional<std::string>& description) {
  const std::string created_at = format_rfc3339(now_utc());
  QM_CHECK(conn.execute("INSERT INTO curations (name, description, created_at) VALUES (?1, ?2, ?3)", name, description,
                        created_at));
  // The id must be read before anything else is inserted on this connection, since SQLite keeps
  // only the latest one. The other fields are the values just bound, so no second query is needed.
  return CurationSummary{conn.last_insert_rowid(), name, description, created_at};
}

Status update_curation(sqlite::Connection& conn, int64_t id, const std::optional<std::string>& name,
                       const std::optional<std::string>& description) {
  // The stored row supplies the values that were not given and also reveals an unknown id, which
  // the UPDATE alone would accept while changing nothing.
  QM_TRY(auto stored, conn.query_optional("SELECT id, name, description, created_at FROM curations WHERE id = ?1",
                                          sqlite::read_row<CurationSummary>, id));
  if (!stored) return err(kCurationNotFound);
  // Only an absent value falls back to the stored one; an empty string counts as given and
  // overwrites it.
  QM_CHECK(conn.execute("UPDATE curations SET name = ?1, description = ?2 WHERE id = ?3", name.value_or(stored->name),
                        description ? description : stored->description, id));
  return {};
}

Status delete_curation(sqlite::Connection& conn, int64_t id) {
  QM_CHECK(conn.execute("DELETE FROM curations WHERE id = ?1", id));
  return {};
}

Status add_curation_item(sqlite::Connection& conn, int64_t curation_id, const std::optional<int64_t>& group_id,
                         int64_t source_message_id, const std::optional<std::string>& note,
                         const std::optional<int64_t>& sort_order) {
  const std::string created_at = format_rfc3339(now_utc());
  int64_t position = 0;
  // A given position is stored as it is, without shifting other items, so it may equal one already
  // in use.
  if (sort_order) {
    position = *sort_order;
  } else {
    // MAX over no rows still yields one row, holding NULL, so an empty curation gives an empty
    // optional and the position stays 0. With positions 0 and 4 the new item gets 5.
    QM_TRY(auto highest, conn.query_one(
                             "SELECT MAX(sort_order) FROM curation_items WHERE curation_id = ?1",
                             [](const sqlite::Statement& row) { return row.get_optional_int64(0); }, curation_id));
    if (highest) position = *highest + 1;
  }
  QM_CHECK(conn.execute(kInsertItem, curation_id, group_id, source_message_id, note, created_at, position));
  return {};
}

Result<std::vector<CurationItemRow>> list_curation_items(sqlite::Connection& conn, int64_t curation_id) {
  return conn.query(kListItems, sqlite::read_row<CurationItemRow>, curation_id);
}

Status remove_curation_item(sqlite::Connection& conn, int64_t item_id) {
  QM_CHECK(conn.execute("DELETE FROM curation_items WHERE id = ?1", item_id));
  return {};
}

Status reorder_curation_items(sqlite::Connection& conn, int64_t curation_id,
                              const std::vector<int64_t>& ordered_item_ids) {
  // A single transaction keeps other connections from seeing a list that is only partly
  // renumbered.
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    QM_TRY(sqlite::Statement update,
           tx.prepare("UPDATE curation_items SET sort_order = ?1 WHERE id = ?2 AND curation_id = ?3"));
    for (size_t position = 0; position < ordered_item_ids.size(); ++position) {
      // For the ids 7, 3, 7 the positions written are 0, 1 and 2, so item 7 ends at 2 and item 3
      // at 1.
      update.bind_all(static_cast<int64_t>(position), ordered_item_ids[position], curation_id);
      QM_CHECK(update.step());
      // SQLite refuses new bindings on a statement that has been stepped but not reset, so the
      // next round depends on this.
      QM_CHECK(update.reset());
    }
    return {};
  });
}

}  // namespace qm::curations
