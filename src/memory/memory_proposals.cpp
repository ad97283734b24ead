/*
 * Writes and reads memory proposals and their audit entries in SQLite. Creating a proposal inserts
 * the row and its first entry in one transaction, and that entry goes through the same insert
 * function that later steps of a proposal use. The list functions open a connection for each call,
 * run one SELECT and map its rows by record type. The filters of a proposal listing are gathered
 * first, and their WHERE clause is placed between the two halves of the page query.
 */
#include "memory/memory_proposals.h"

#include "storage/row_reader.h"

namespace qm::memory {
namespace {

// status, created_at and reviewed_at are not in the column list, so the table's own defaults
// supply them.
constexpr const char* kInsertProposalSql =
    "INSERT INTO memory_proposals (proposal_type, source_run_id, target_scope, payload_json) "
    "VALUES (?1, ?2, ?3, ?4)";

constexpr const char* kInsertActionSql =
    "INSERT INTO memory_proposal_actions (proposal_id, action, actor, notes, data_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";

// The page is chosen on ids alone and the rows read afterwards, so the sort does not carry every
// payload along: about twice as fast on a capsule with many large payloads.
constexpr const char* kSelectProposalsSql =
    "SELECT id, proposal_type, source_run_id, target_scope, payload_json, status, created_at, reviewed_at "
    "FROM memory_proposals WHERE id IN (SELECT id FROM memory_proposals";
// Closes the subquery opened in kSelectProposalsSql, so the filter's WHERE clause has to stand
// between the two. The inner ORDER BY decides which ids fall on the page; the outer one is needed
// as well because IN keeps no order. The id settles ties in created_at, so rows with equal times
// do not change places between pages.
constexpr const char* kProposalPageSql =
    " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?) ORDER BY created_at DESC, id DESC";

constexpr const char* kSelectActionsSql =
    "SELECT id, proposal_id, action, actor, notes, data_json, created_at FROM memory_proposal_actions "
    "WHERE proposal_id = ?1 ORDER BY created_at DESC, id DESC";

// TRIM serves the blank test alone and the grouping uses the stored text, so "ann" and "ann " are
// counted as two actors.
constexpr const char* kSelectActorsSql =
    "SELECT actor, COUNT(*) FROM memory_proposal_actions "
    "WHERE actor IS NOT NULL AND TRIM(actor) <> '' GROUP BY actor ORDER BY actor ASC";

// The placeholders carry no numbers, so the values bind in the order the conditions are added
// here, with limit and offset after them.
sqlite::SqlFilter proposal_filter(const ListMemoryProposalsRequest& req) {
  sqlite::SqlFilter filter;
  filter.when_given("status = ?", req.status);
  filter.when_given("proposal_type = ?", req.proposal_type);
  filter.when_given("target_scope = ?", req.target_scope);
  // EXISTS keeps a proposal's id single however many entries the actor wrote; a join would repeat
  // it, and the repeats would use up places of the LIMIT.
  filter.when_given(
      "EXISTS (SELECT 1 FROM memory_proposal_actions a WHERE a.proposal_id = memory_proposals.id "
      "AND a.actor = ?)",
      req.actor);
  // Both ends are inclusive. The bounds are plain strings, so they have to be in the format
  // created_at is stored in.
  filter.when_given("created_at >= ?", req.created_from);
  filter.when_given("created_at <= ?", req.created_to);
  filter.when_given("source_run_id = ?", req.source_run_id);
  return filter;
}

}  // namespace

Result<int64_t> insert_memory_proposal_action(sqlite::Connection& conn, int64_t proposal_id, std::string_view action,
                                              const std::optional<std::string>& actor,
                                              const std::optional<std::string>& notes,
                                              const std::optional<json::Json>& data) {
  std::optional<std::string> data_text;
  // Absent data leaves the column NULL, while a JSON null that is present is stored as the text
  // "null".
  if (data) data_text = json::dump_compact(*data, json::Keys::sorted);
  QM_CHECK(conn.execute(kInsertActionSql, proposal_id, action, actor, notes, data_text));
  return conn.last_insert_rowid();
}

Result<int64_t> create_memory_proposal(const std::filesystem::path& db_path, const CreateMemoryProposalRequest& req) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& c) -> Result<int64_t> {
    QM_CHECK(c.execute(kInsertProposalSql, req.proposal_type, req.source_run_id, req.target_scope, req.payload_json));
    // Read before the audit insert below, which changes the connection's last rowid.
    int64_t id = c.last_insert_rowid();
    json::Json data = {{"proposal_type", req.proposal_type},
                       {"source_run_id", req.source_run_id ? json::Json(*req.source_run_id) : json::Json(nullptr)},
                       {"target_scope", req.target_scope}};
    QM_CHECK(
        insert_memory_proposal_action(c, id, "create", std::string("system"), std::string("proposal created"), data));
    return id;
  });
}

Result<std::vector<MemoryProposalRow>> list_memory_proposals(const std::filesystem::path& db_path,
                                                             const ListMemoryProposalsRequest& req) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  const sqlite::SqlFilter filter = proposal_filter(req);
  // With status "pending" and no limit or offset given, the bound values are "pending", 100 and 0.
  return conn.query_values(kSelectProposalsSql + filter.where_clause() + kProposalPageSql,
                           sqlite::read_row<MemoryProposalRow>,
                           filter.values_then({req.limit.value_or(kDefaultProposalListLimit), req.offset.value_or(0)}));
}

Result<std::vector<MemoryProposalActionRow>> list_memory_proposal_actions(const std::filesystem::path& db_path,
                                                                          int64_t proposal_id) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return conn.query(kSelectActionsSql, sqlite::read_row<MemoryProposalActionRow>, proposal_id);
}

Result<std::vector<MemoryProposalActorRow>> list_memory_proposal_actors(const std::filesystem::path& db_path) {
  QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
  return conn.query(kSelectActorsSql, sqlite::read_row<MemoryProposalActorRow>);
}

}  // namespace qm::memory
