/*
 * Stores, finishes, detaches and reads runs. A run is either created by create_run and completed
 * by finish_run, or goes in with its outcome at once through insert_run, which create_run also
 * uses. Functions taking a path open their own connection; those taking a Connection work within
 * whatever transaction the caller has open. Both readers fill RunRow by position from one shared
 * column list.
 */
#include "storage/runs/runs.h"

#include <string_view>

#include "storage/row_reader.h"

namespace qm::storage::runs {
namespace {

// Parameters 1 to 11 come from the request and 12 to 17 from the outcome; a new column has to go
// into this list and the bound values at the same place.
constexpr std::string_view kInsertRun =
    "INSERT INTO runs (project_id, thread_id, session_id, mode, provider, model, status, title, request_json, "
    "context_pack, retrieval_json, output_text, output_json, error_text, duration_ms, tokens_in, tokens_out) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// QM_SQL_NOW is spliced in as a string literal, not bound, so ?1 is the status and the run's id
// comes last as ?8.
constexpr std::string_view kFinishRun =
    "UPDATE runs SET updated_at = " QM_SQL_NOW
    ", status = ?1, output_text = ?2, "
    "output_json = ?3, error_text = ?4, duration_ms = ?5, tokens_in = ?6, tokens_out = ?7 WHERE id = ?8";

// Expands to literals that the compiler joins into both SELECTs below, which keeps them alike; the
// order must stay that of RunRow's fields.
#define QM_RUN_COLUMNS                                                                                         \
  "id, created_at, updated_at, project_id, thread_id, session_id, mode, provider, model, status, title, "      \
  "request_json, context_pack, retrieval_json, output_text, output_json, error_text, duration_ms, tokens_in, " \
  "tokens_out"

constexpr std::string_view kGetRun = "SELECT " QM_RUN_COLUMNS " FROM runs WHERE id = ?1";
constexpr std::string_view kListRunsSelect = "SELECT " QM_RUN_COLUMNS " FROM runs";
// Runs of one millisecond keep their insertion order (newest first) instead of the scan's order.
constexpr std::string_view kListRunsTail = " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?";

#undef QM_RUN_COLUMNS

}  // namespace

Result<int64_t> insert_run(sqlite::Connection& conn, const CreateRunRequest& run, const RunOutcome& outcome) {
  QM_CHECK(conn.execute(kInsertRun, run.project_id, run.thread_id, run.session_id, run.mode, run.provider, run.model,
                        run.status, run.title, run.request_json, run.context_pack, run.retrieval_json,
                        outcome.output_text, outcome.output_json, outcome.error_text, outcome.duration_ms,
                        outcome.tokens_in, outcome.tokens_out));
  return conn.last_insert_rowid();
}

Result<int64_t> create_run(const std::filesystem::path& db_path, const CreateRunRequest& req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // The outcome argument defaults to an empty RunOutcome, leaving its six fields unset until
  // finish_run.
  return insert_run(conn, req);
}

Status finish_run(const std::filesystem::path& db_path, int64_t run_id, const FinishRunRequest& req) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_CHECK(conn.execute(kFinishRun, req.status, req.output_text, req.output_json, req.error_text, req.duration_ms,
                        req.tokens_in, req.tokens_out, run_id));
  return {};
}

Status detach_runs_from_project(sqlite::Connection& conn, int64_t project_id) {
  // Finds runs through the session's thread, not their own project_id, so a run with no project
  // but a session in this one is caught too. The subqueries read sessions and threads, which must
  // therefore still exist at this point.
  QM_CHECK(
      conn.execute("UPDATE runs SET session_id = NULL WHERE session_id IN "
                   "(SELECT s.id FROM sessions s JOIN threads t ON t.id = s.thread_id WHERE t.project_id = ?1)",
                   project_id));
  QM_CHECK(
      conn.execute("UPDATE runs SET thread_id = NULL WHERE thread_id IN (SELECT id FROM threads WHERE project_id = ?1)",
                   project_id));
  QM_CHECK(conn.execute("UPDATE runs SET project_id = NULL WHERE project_id = ?1", project_id));
  return {};
}

Status detach_runs_from_thread(sqlite::Connection& conn, int64_t thread_id) {
  // Only session and thread are cleared; the run keeps its project_id.
  QM_CHECK(conn.execute(
      "UPDATE runs SET session_id = NULL WHERE session_id IN (SELECT id FROM sessions WHERE thread_id = ?1)",
      thread_id));
  QM_CHECK(conn.execute("UPDATE runs SET thread_id = NULL WHERE thread_id = ?1", thread_id));
  return {};
}

Result<std::optional<RunRow>> get_run(const std::filesystem::path& db_path, int64_t run_id) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query_optional(kGetRun, sqlite::read_row<RunRow>, run_id);
}

Result<std::vector<RunRow>> list_runs(const std::filesystem::path& db_path, const ListRunsRequest& req) {
  sqlite::SqlFilter filter;
  filter.when_given("project_id = ?", req.project_id);
  filter.when_given("thread_id = ?", req.thread_id);
  filter.when_given("session_id = ?", req.session_id);
  filter.when_given("status = ?", req.status);

  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  // With project 3, status 'failed' and no limit or offset, the values bound are 3, 'failed', 50
  // and 0, matching the ? marks from left to right.
  return conn.query_values(std::string(kListRunsSelect) + filter.where_clause() + std::string(kListRunsTail),
                           sqlite::read_row<RunRow>,
                           filter.values_then({req.limit.value_or(kDefaultListLimit), req.offset.value_or(0)}));
}

}  // namespace qm::storage::runs
