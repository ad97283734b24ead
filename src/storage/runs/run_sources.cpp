#include "storage/runs/run_sources.h"

#include <string_view>

#include "storage/runs/connection.h"

namespace qm::storage::runs {
namespace {

constexpr std::string_view kPutSource =
    "INSERT OR REPLACE INTO run_sources (run_id, message_id, score, rank) VALUES (?1, ?2, ?3, ?4)";

constexpr std::string_view kListSources =
    "SELECT rs.run_id, rs.message_id, rs.score, rs.rank, t.id, p.id, p.name, t.title, m.created_at "
    "FROM run_sources rs "
    "JOIN messages m ON m.id = rs.message_id "
    "JOIN sessions s ON s.id = m.session_id "
    "JOIN threads t ON t.id = s.thread_id "
    "JOIN projects p ON p.id = t.project_id "
    "WHERE rs.run_id = ?1 ORDER BY rs.rank ASC, rs.message_id ASC";

RunSourceRow map_source(const sqlite::Statement& s) {
  RunSourceRow r;
  r.run_id = s.get_int64(0);
  r.message_id = s.get_int64(1);
  if (auto score = s.get_optional_double(2)) r.score = static_cast<float>(*score);
  r.rank = s.get_optional_int64(3);
  r.thread_id = s.get_int64(4);
  r.project_id = s.get_int64(5);
  r.project_name = s.get_text(6);
  r.thread_title = s.get_text(7);
  r.created_at = s.get_text(8);
  return r;
}

}  // namespace

Status put_run_source(sqlite::Connection& conn, int64_t run_id, int64_t message_id, float score, int64_t rank) {
  QM_CHECK(conn.execute(kPutSource, run_id, message_id, static_cast<double>(score), rank));
  return {};
}

Status attach_run_sources(const std::filesystem::path& db_path, int64_t run_id,
                          const std::vector<RunSourceTriple>& sources) {
  QM_TRY(auto conn, open_conn(db_path));
  return sqlite::with_transaction(conn, [&](sqlite::Connection& tx) -> Status {
    for (const auto& [message_id, score, rank] : sources) QM_CHECK(put_run_source(tx, run_id, message_id, score, rank));
    return {};
  });
}

Result<std::vector<RunSourceRow>> list_run_sources(const std::filesystem::path& db_path, int64_t run_id) {
  QM_TRY(auto conn, open_conn(db_path));
  return conn.query(kListSources, map_source, run_id);
}

}  // namespace qm::storage::runs
