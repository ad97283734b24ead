/*
 * Stores, deletes and lists annotations with SQL on the caller's connection. Creating one finds
 * the target type in a table, checks that the target exists, resolves its project and thread,
 * inserts the row and reads it back. Both lists build their WHERE clause from the filters given
 * and share one column list, so their rows are read the same way as a newly created one.
 */
#include "annotations/annotations.h"

#include <algorithm>

#include "annotations/target_context.h"
#include "core/unicode.h"
#include "repositories/messages.h"
#include "repositories/projects.h"
#include "repositories/threads.h"
#include "storage/row_reader.h"

namespace qm::annotations {
namespace {

constexpr const char* kColumns =
    "SELECT id, target_type, target_id, project_id, thread_id, title, note, tags, kind, created_at, updated_at "
    "FROM annotations";

// The time is SQLite's UTC text, "YYYY-MM-DD HH:MM:SS", whose text order is also its time order;
// the lists rely on this when sorting by created_at.
constexpr const char* kInsert =
    "INSERT INTO annotations (target_type, target_id, project_id, thread_id, title, note, tags, kind, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, datetime('now'))";

constexpr int64_t kDefaultLimit = 200;
constexpr int64_t kMaxLimit = 1000;

// The SQL must be a SELECT EXISTS, which gives one row holding 0 or 1 for any id. A missing id is
// therefore false, and an error means that the query itself failed.
Result<bool> row_exists(sqlite::Connection& conn, const char* sql, int64_t id) {
  return conn.query_one(
      sql, [](const sqlite::Statement& row) { return row.get_int64(0) != 0; }, id);
}

Result<bool> curation_exists(sqlite::Connection& conn, int64_t id) {
  return row_exists(conn, "SELECT EXISTS(SELECT 1 FROM curations WHERE id = ?1)", id);
}

Result<bool> curation_item_exists(sqlite::Connection& conn, int64_t id) {
  return row_exists(conn, "SELECT EXISTS(SELECT 1 FROM curation_items WHERE id = ?1)", id);
}

// Ties a type name to its existence check and to the label that begins the "not found" message.
struct TargetKind {
  const char* type;
  Result<bool> (*exists)(sqlite::Connection&, int64_t);
  const char* missing_label;
};

// A type added here also needs a branch in resolve_context_for_target, or creating an annotation
// for it still fails as unsupported.
constexpr TargetKind kTargets[] = {
    {"thread", &repositories::threads::thread_exists, "Thread"},
    {"message", &repositories::messages::message_exists, "Message"},
    {"project", &repositories::projects::project_exists, "Project"},
    {"curation", &curation_exists, "Curation"},
    {"curation_item", &curation_item_exists, "Curation item"},
};

// The pieces of a comma-separated tag filter: trimmed, lower-cased, empty ones dropped.
std::vector<std::string> tag_pieces(const std::string& tags) {
  // " Work,,Home " gives "work" and "home".
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t comma = tags.find(',', start);
    // Without a further comma, comma is npos and the count runs past the end, which substr cuts to
    // the rest of the string.
    std::string piece = unicode::to_lower(unicode::trim(tags.substr(start, comma - start)));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

// Every check comes before the insert, so an unsupported type, a missing target or a failed
// context lookup leaves no row behind.
Result<AnnotationRow> create_annotation(sqlite::Connection& conn, const std::string& target_type, int64_t target_id,
                                        const std::string& title, const std::optional<std::string>& note,
                                        const std::optional<std::string>& tags,
                                        const std::optional<std::string>& kind) {
  const auto* target = std::find_if(std::begin(kTargets), std::end(kTargets),
                                    [&](const TargetKind& t) { return target_type == t.type; });
  if (target == std::end(kTargets)) return err(kUnsupportedTargetType + target_type);

  QM_TRY(bool exists, target->exists(conn, target_id));
  if (!exists) return err(std::string(target->missing_label) + " with id " + std::to_string(target_id) + " not found");

  // The project and thread are stored in the row, so the lists can filter on them without looking
  // at the target again.
  QM_TRY(auto context, resolve_context_for_target(conn, target_type, target_id));
  QM_CHECK(conn.execute(kInsert, target_type, target_id, context.project_id, context.thread_id, title, note, tags,
                        kind.value_or("annotation")));
  // Reads the row back for the values the database filled in, such as id and created_at. No other
  // insert may run on this connection in between, as it would change last_insert_rowid.
  return conn.query_one(std::string(kColumns) + " WHERE id = ?1", sqlite::read_row<AnnotationRow>,
                        conn.last_insert_rowid());
}

Status delete_annotation(sqlite::Connection& conn, int64_t id) {
  QM_CHECK(conn.execute("DELETE FROM annotations WHERE id = ?1", id));
  return {};
}

Result<std::vector<AnnotationRow>> list_annotations_global(sqlite::Connection& conn,
                                                           const ListAnnotationsFilter& filter) {
  sqlite::SqlFilter where;
  where.when_given("kind = ?", filter.kind);
  where.when_given("target_type = ?", filter.target_type);
  where.when_given("project_id = ?", filter.project_id);
  where.when_given("thread_id = ?", filter.thread_id);
  // A search text that is blank after trimming adds no condition, so it matches all rows instead
  // of none.
  if (filter.q) {
    const std::string q = unicode::trim(*filter.q);
    const std::string pattern = "%" + q + "%";
    if (!q.empty()) where.add("(title LIKE ? OR note LIKE ? OR tags LIKE ?)", {pattern, pattern, pattern});
  }
  if (filter.tags) {
    // Matches parts of tags too: "home" also finds a row tagged "homework". The column is
    // lower-cased to match the pieces, and coalesce turns missing tags into an empty text.
    for (const auto& piece : tag_pieces(*filter.tags))
      where.add("lower(coalesce(tags,'')) LIKE ?", {"%" + piece + "%"});
  }
  // A given 0 becomes 1 and 5000 becomes 1000.
  const int64_t limit = filter.limit ? std::clamp<int64_t>(*filter.limit, 1, kMaxLimit) : kDefaultLimit;
  // The placeholders are bound by position, so limit and offset must follow the filter values, in
  // that order.
  return conn.query_values(std::string(kColumns) + where.where_clause() + " ORDER BY created_at DESC LIMIT ? OFFSET ?",
                           sqlite::read_row<AnnotationRow>,
                           where.values_then({limit, std::max<int64_t>(filter.offset.value_or(0), 0)}));
}

Result<std::vector<AnnotationRow>> list_annotations_for_target(sqlite::Connection& conn, const std::string& target_type,
                                                               int64_t target_id,
                                                               const std::optional<std::string>& kind) {
  sqlite::SqlFilter where;
  where.add("target_type = ?", {target_type});
  where.add("target_id = ?", {target_id});
  where.when_given("kind = ?", kind);
  return conn.query_values(std::string(kColumns) + where.where_clause() + " ORDER BY created_at DESC",
                           sqlite::read_row<AnnotationRow>, where.values_then());
}

}  // namespace qm::annotations
