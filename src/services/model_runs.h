// A chat turn logged in one step: the message, the session it goes into, the run it started, the
// run's sources and an optional log line are committed together, then the full-text index is
// rebuilt so the new message can be found at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "storage/runs/run_sources.h"

namespace qm::services::model_runs {

struct SendMessageAndLogRunRequest {
  int64_t thread_id = 0;
  std::optional<int64_t> project_id;
  std::string role;
  std::string content;
  std::optional<std::string> session_kind;  // "chat" when absent
  std::optional<std::string> session_title;
  std::optional<int64_t> session_id;
  std::optional<bool> force_new_session;
  std::string mode;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> title;
  std::optional<std::string> request_json;
  std::optional<std::string> context_pack;
  std::optional<std::string> retrieval_json;
  std::optional<std::string> finish_status;  // "succeeded" when absent
  std::optional<std::string> output_text;
  std::optional<std::string> output_json;
  std::optional<std::string> error_text;
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> tokens_in;
  std::optional<int64_t> tokens_out;
  std::optional<std::vector<storage::runs::RunSourceInput>> sources;
  std::optional<std::string> log_level;    // "info" when absent
  std::optional<std::string> log_message;  // no log line when absent
  std::optional<std::string> log_data_json;
};
QM_RECORD(SendMessageAndLogRunRequest, thread_id, project_id, role, content, session_kind, session_title, session_id,
          force_new_session, mode, provider, model, title, request_json, context_pack, retrieval_json, finish_status,
          output_text, output_json, error_text, duration_ms, tokens_in, tokens_out, sources, log_level, log_message,
          log_data_json)

struct SendMessageAndLogRunResult {
  int64_t session_id = 0;
  int64_t message_id = 0;
  int64_t run_id = 0;
};
QM_RECORD(SendMessageAndLogRunResult, session_id, message_id, run_id)

// The session is the one given; else a new one when forced; else the thread's newest session of
// the kind (a session without kind counts as "chat"); else a new one. Any failure before the
// commit leaves nothing of the turn. A failing index rebuild is the result, although the turn
// stays stored.
Result<SendMessageAndLogRunResult> send_message_and_log(const std::filesystem::path& db_path,
                                                        const SendMessageAndLogRunRequest& req);

}  // namespace qm::services::model_runs
