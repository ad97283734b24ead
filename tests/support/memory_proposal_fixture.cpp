/*
 * Writes and counts rows with plain SQL, opening a new connection on the database path for each
 * call. No connection is kept between calls, so the database file is the only state they share.
 * Failures of opening, statements and transactions are all turned into exceptions.
 */
#include "support/memory_proposal_fixture.h"

#include <stdexcept>

#include "storage/sqlite.h"

namespace qm::testing {
namespace {

sqlite::Connection open_db(const std::filesystem::path& db) {
  auto conn = sqlite::Connection::open(db);
  if (!conn.ok()) throw std::runtime_error(conn.error());
  return std::move(conn).value();
}

// Also used for an UPDATE, where the returned rowid has no meaning. The SQL text goes into the
// exception to show which statement failed.
template <class... A>
int64_t insert(sqlite::Connection& conn, const char* sql, const A&... values) {
  auto r = conn.execute(sql, values...);
  if (!r.ok()) throw std::runtime_error(std::string(sql) + ": " + r.error());
  return conn.last_insert_rowid();
}

}  // namespace

std::vector<int64_t> insert_proposals(const std::filesystem::path& db, int count, const std::string& created_at) {
  auto conn = open_db(db);
  std::vector<int64_t> ids;
  // One transaction spares a commit for each row. A failed insert throws instead of returning a
  // Status, so the lambda itself only ever returns success and done tells of trouble with the
  // transaction.
  auto done = sqlite::with_transaction(conn, [&](sqlite::Connection& c) -> Status {
    for (int i = 0; i < count; ++i) {
      ids.push_back(insert(c,
                           "INSERT INTO memory_proposals (proposal_type, target_scope, payload_json, created_at) "
                           "VALUES ('summary', 'global', '{}', ?1)",
                           created_at));
    }
    return {};
  });
  if (!done.ok()) throw std::runtime_error(done.error());
  return ids;
}

void set_proposal_row(const std::filesystem::path& db, int64_t id, const std::string& status,
                      const std::string& created_at) {
  auto conn = open_db(db);
  // An id that matches no proposal changes nothing and raises no error.
  insert(conn, "UPDATE memory_proposals SET status = ?1, created_at = ?2 WHERE id = ?3", status, created_at, id);
}

void add_proposal_action(const std::filesystem::path& db, int64_t proposal_id, const std::string& action,
                         const std::string& actor) {
  auto conn = open_db(db);
  insert(conn, "INSERT INTO memory_proposal_actions (proposal_id, action, actor) VALUES (?1, ?2, ?3)", proposal_id,
         action, actor);
}

int64_t count_rows(const std::filesystem::path& db, const std::string& table) {
  auto conn = open_db(db);
  // A table name cannot be a bound parameter, so it is joined into the statement and must be valid
  // SQL as given.
  auto n = conn.query_one("SELECT COUNT(*) FROM " + table, [](const sqlite::Statement& s) { return s.get_int64(0); });
  if (!n.ok()) throw std::runtime_error(n.error());
  return *n;
}

}  // namespace qm::testing
