/*
 * Links runs to messages and lists the links with their thread and project. attach_run_sources
 * opens a connection and wraps put_run_source in a transaction; a caller with a transaction of its
 * own uses put_run_source directly.
 */
#include "storage/runs/run_sources.h"

#include <string_view>

#include "storage/row_reader.h"

namespace qm::storage::runs {
namespace {

// On a key conflict SQLite deletes the old row and inserts a new one, so nothing of the old row is
// merged in.
constexpr std::string_view kPutSource =
    "INSERT OR REPLACE INTO run_sources (run_id, message_id, score, rank) VALUES (?1, ?2, ?3, ?4)";

// These are inner joins: a source is listed only while its message, session, thread and project
// all exist.
constexpr std::string_view kListSources =
    "SELECT rs.run_id, rs.message_id, rs.score, rs.rank, t.id, p.id, p.name, t.title, m.created_at "
    "FROM run_sources rs "
    "JOIN messages m ON m.id = rs.message_id "
    "JOIN sessions s ON s.id = m.session_id "
    "JOIN threads t ON t.id = s.thread_id "
    "JOIN projects p ON p.id = t.project_id "
    "WHERE rs.run_id = ?1 ORDER BY rs.rank ASC, rs.message_id ASC";

}  // namespace

Status put_run_source(sqlite::Connection& conn, int64_t run_id, int64_t message_id, float score, int64_t rank) {
  // Widening is exact, so 0.5f is stored as 0.5 but 0.1f as about 0.10000000149.
  QM_CHECK(conn.execute(kPutSource, run_id, message_id, static_cast<double>(score), rank));
  return {};
}

Status attach_run_sources(const std::filesystem::path& db_path, int64_t run_id,
                          const std::vector<RunSourceTriple>& sources) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    for (const auto& [message_id, score, rank] : sources) QM_CHECK(put_run_source(tx, run_id, message_id, score, rank));
    return {};
  });
}

Result<std::vector<RunSourceRow>> list_run_sources(const std::filesystem::path& db_path, int64_t run_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(kListSources, sqlite::read_row<RunSourceRow>, run_id);
}

}  // namespace qm::storage::runs
