/*
 * Fragments are kept as annotations: creating one goes through create_annotation and then reads
 * the row back in the joined form that listing also returns. Both queries yield the same ten
 * columns in the same order, because both are read as MemoryFragment; a change to one select list
 * must be made in the other.
 */
#include "fragments/fragments.h"

#include "annotations/annotations.h"
#include "repositories/threads.h"
#include "storage/row_reader.h"

namespace qm::fragments {
namespace {

// Finds the new row by target and title. Titles may repeat on a target, so the highest id is
// taken, which is the latest one stored.
const std::string kReadBack = R"sql(
SELECT a.id, ?1, ?2, CASE WHEN a.target_type = 'message' THEN a.target_id ELSE NULL END,
       a.title, a.note, a.tags, a.created_at, p.name, t.title
FROM annotations a
)sql" + repositories::threads::join_project_and_thread("?1", "?2") +
                              R"sql(
WHERE a.kind = 'fragment' AND a.target_type = ?3 AND a.target_id = ?4 AND a.title = ?5
ORDER BY a.id DESC
LIMIT 1)sql";

// Ends after the join so that list_memory_fragments can append its conditions and order.
const std::string kList = R"sql(
SELECT a.id, a.project_id, a.thread_id, CASE WHEN a.target_type = 'message' THEN a.target_id ELSE NULL END,
       a.title, a.note, a.tags, a.created_at, p.name, t.title
FROM annotations a
)sql" + repositories::threads::join_project_and_thread("a.project_id", "a.thread_id");

}  // namespace

Result<MemoryFragment> create_memory_fragment(sqlite::Connection& conn, int64_t project_id, int64_t thread_id,
                                              const std::optional<int64_t>& message_id, const std::string& title,
                                              const std::optional<std::string>& note,
                                              const std::optional<std::string>& tags) {
  // Type and id must be chosen together: message 7 gives "message" and 7, no message gives
  // "thread" and the thread id.
  const std::string target_type = message_id ? "message" : "thread";
  const int64_t target_id = message_id.value_or(thread_id);
  QM_CHECK(annotations::create_annotation(conn, target_type, target_id, title, note, tags, std::string("fragment")));
  return conn.query_one(kReadBack, sqlite::read_row<MemoryFragment>, project_id, thread_id, target_type, target_id,
                        title);
}

Result<std::vector<MemoryFragment>> list_memory_fragments(sqlite::Connection& conn,
                                                          const std::optional<int64_t>& project_id,
                                                          const std::optional<std::string>& tag_query) {
  sqlite::SqlFilter where;
  where.require("a.kind = 'fragment'");
  where.when_given("a.project_id = ?", project_id);
  // The pattern is bound as a value rather than put into the SQL text. A query of "war" becomes
  // "%war%" and matches "cold war, letters"; a fragment whose tags are NULL does not match.
  if (tag_query) where.add("a.tags LIKE ?", {"%" + *tag_query + "%"});
  return conn.query_values(kList + where.where_clause() + " ORDER BY a.created_at DESC",
                           sqlite::read_row<MemoryFragment>, where.values_then());
}

}  // namespace qm::fragments
