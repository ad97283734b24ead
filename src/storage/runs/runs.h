// Run records: one logged model call with the documents that went into it and its outcome.
//
// Documents (request, context pack, retrieval, output) are the interface's own texts and are stored
// and returned byte for byte; nothing here parses them. Status and mode are free text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "storage/sqlite.h"

namespace qm::storage::runs {

struct RunRow {
  int64_t id = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
  std::optional<int64_t> session_id;
  std::string mode;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::string status;
  std::optional<std::string> title;
  std::optional<std::string> request_json;
  std::optional<std::string> context_pack;
  std::optional<std::string> retrieval_json;
  std::optional<std::string> output_text;
  std::optional<std::string> output_json;
  std::optional<std::string> error_text;
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> tokens_in;
  std::optional<int64_t> tokens_out;
};
QM_RECORD(RunRow, id, created_at, updated_at, project_id, thread_id, session_id, mode, provider, model, status, title,
          request_json, context_pack, retrieval_json, output_text, output_json, error_text, duration_ms, tokens_in,
          tokens_out)

struct CreateRunRequest {
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
  std::optional<int64_t> session_id;
  std::string mode;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::string status;
  std::optional<std::string> title;
  std::optional<std::string> request_json;
  std::optional<std::string> context_pack;
  std::optional<std::string> retrieval_json;
};
QM_RECORD(CreateRunRequest, project_id, thread_id, session_id, mode, provider, model, status, title, request_json,
          context_pack, retrieval_json)

struct FinishRunRequest {
  std::string status;
  std::optional<std::string> output_text;
  std::optional<std::string> output_json;
  std::optional<std::string> error_text;
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> tokens_in;
  std::optional<int64_t> tokens_out;
};
QM_RECORD(FinishRunRequest, status, output_text, output_json, error_text, duration_ms, tokens_in, tokens_out)

struct ListRunsRequest {
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
  std::optional<int64_t> session_id;
  std::optional<std::string> status;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};
QM_RECORD(ListRunsRequest, project_id, thread_id, session_id, status, limit, offset)

// What a finished run reports besides its status.
struct RunOutcome {
  std::optional<std::string> output_text;
  std::optional<std::string> output_json;
  std::optional<std::string> error_text;
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> tokens_in;
  std::optional<int64_t> tokens_out;
};

// Inserts a run on a connection the caller owns (inside a chat turn's transaction, a run is born
// with its outcome already); `create_run` inserts one without outcome.
Result<int64_t> insert_run(sqlite::Connection& conn, const CreateRunRequest& run, const RunOutcome& outcome = {});

Result<int64_t> create_run(const std::filesystem::path& db_path, const CreateRunRequest& req);

// Writes all seven outcome columns, so a field left out clears what an earlier finish stored.
// An id that names no run changes nothing and is not an error.
Status finish_run(const std::filesystem::path& db_path, int64_t run_id, const FinishRunRequest& req);

Result<std::optional<RunRow>> get_run(const std::filesystem::path& db_path, int64_t run_id);

// Runs outlive what they were logged in: before a project or a thread is deleted (with its threads
// and sessions), the references of its runs are set to null, on the caller's connection and within
// its transaction.
Status detach_runs_from_project(sqlite::Connection& conn, int64_t project_id);
Status detach_runs_from_thread(sqlite::Connection& conn, int64_t thread_id);

// A list's page when the request names no limit.
inline constexpr int64_t kDefaultListLimit = 50;

// Newest first. Limit and offset go to SQLite unchanged (a negative limit means no limit).
Result<std::vector<RunRow>> list_runs(const std::filesystem::path& db_path, const ListRunsRequest& req);

}  // namespace qm::storage::runs
