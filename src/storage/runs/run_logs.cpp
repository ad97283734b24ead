/*
 * Writes and lists the log lines of a run. append_run_log opens a connection and passes it to
 * insert_run_log, which holds the only INSERT, so both ways of writing fill the same columns.
 */
#include "storage/runs/run_logs.h"

#include <string_view>

#include "storage/row_reader.h"

namespace qm::storage::runs {
namespace {

// No created_at is supplied, so the time the list sorts by is left to the table.
constexpr std::string_view kInsertLog =
    "INSERT INTO run_logs (run_id, level, message, data_json) VALUES (?1, ?2, ?3, ?4)";

// Lines of one millisecond keep the order they were written in.
constexpr std::string_view kListLogs =
    "SELECT id, run_id, created_at, level, message, data_json FROM run_logs WHERE run_id = ?1 "
    "ORDER BY created_at ASC, id ASC";

}  // namespace

Result<int64_t> insert_run_log(sqlite::Connection& conn, int64_t run_id, const std::string& level,
                               const std::string& message, const std::optional<std::string>& data_json) {
  QM_CHECK(conn.execute(kInsertLog, run_id, level, message, data_json));
  // Must directly follow the insert: another insert on the caller's connection would change the id
  // returned.
  return conn.last_insert_rowid();
}

Result<int64_t> append_run_log(const std::filesystem::path& db_path, int64_t run_id, const std::string& level,
                               const std::string& message, const std::optional<std::string>& data_json) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return insert_run_log(conn, run_id, level, message, data_json);
}

Result<std::vector<RunLogRow>> list_run_logs(const std::filesystem::path& db_path, int64_t run_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query(kListLogs, sqlite::read_row<RunLogRow>, run_id);
}

}  // namespace qm::storage::runs
