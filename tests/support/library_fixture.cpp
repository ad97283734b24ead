/*
 * Holds one open connection and inserts rows through it, handing back new rowids so that the
 * caller can pass each as the parent of the next: project, then thread, then session, then
 * message. or_throw turns a failed Result into an exception, so a failed insert never reaches the
 * line that reads the rowid.
 */
#include "support/library_fixture.h"

#include <stdexcept>

namespace qm::testing {
namespace {

// Takes the Result by value and moves the content out, so a temporary can be unwrapped within one
// expression.
template <class T>
T or_throw(Result<T> result) {
  if (!result.ok()) throw std::runtime_error(result.error());
  return std::move(result).value();
}

// Unwraps the connection before conn_ is initialized, so a fixture never exists without an open
// database.
sqlite::Connection open_or_throw(const std::filesystem::path& db_path) {
  return or_throw(sqlite::Connection::open(db_path));
}

}  // namespace

LibraryFixture::LibraryFixture(const std::filesystem::path& db_path) : conn_(open_or_throw(db_path)) {}

int64_t LibraryFixture::project(const std::string& name, const std::string& origin, const std::string& created_at) {
  or_throw(
      conn_.execute("INSERT INTO projects (name, created_at, origin) VALUES (?1, ?2, ?3)", name, created_at, origin));
  // The rowid belongs to the latest insert on this connection, so it must be read before another
  // one runs.
  return conn_.last_insert_rowid();
}

int64_t LibraryFixture::thread(int64_t project_id, const std::string& title, const std::string& origin,
                               const std::string& created_at) {
  or_throw(conn_.execute("INSERT INTO threads (project_id, title, origin, created_at) VALUES (?1, ?2, ?3, ?4)",
                         project_id, title, origin, created_at));
  return conn_.last_insert_rowid();
}

int64_t LibraryFixture::session(int64_t thread_id, const std::optional<std::string>& kind,
                                const std::string& started_at) {
  or_throw(conn_.execute("INSERT INTO sessions (thread_id, started_at, kind) VALUES (?1, ?2, ?3)", thread_id,
                         started_at, kind));
  return conn_.last_insert_rowid();
}

int64_t LibraryFixture::message(int64_t session_id, const std::string& role, const std::string& content,
                                const std::string& created_at) {
  or_throw(conn_.execute("INSERT INTO messages (session_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4)",
                         session_id, role, content, created_at));
  return conn_.last_insert_rowid();
}

void LibraryFixture::messages(int64_t session_id, int64_t count, const std::string& prefix) {
  // The recursive part counts x upward from 1 while it is below ?2, so a count of 3 with prefix
  // "m" gives m1, m2 and m3. It expects a count of at least 1, because the first row is produced
  // before the limit is tested.
  or_throw(
      conn_.execute("INSERT INTO messages (session_id, role, content, created_at) "
                    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?2) "
                    "SELECT ?1, 'user', ?3 || x, ?4 FROM n",
                    session_id, count, prefix, kFixtureTime));
}

// Inserts the row directly, without the run store; columns not named here take the schema's
// defaults.
int64_t LibraryFixture::run_on(int64_t thread_id, const std::optional<int64_t>& session_id) {
  or_throw(conn_.execute("INSERT INTO runs (thread_id, session_id, mode, status) VALUES (?1, ?2, 'local', 'succeeded')",
                         thread_id, session_id));
  return conn_.last_insert_rowid();
}

// Only column 0 is read, so the wanted number has to come first.
int64_t LibraryFixture::scalar(const std::string& sql) {
  return or_throw(conn_.query_one(sql, [](const sqlite::Statement& row) { return row.get_int64(0); }));
}

}  // namespace qm::testing
