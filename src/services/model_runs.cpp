/*
 * Stores one chat turn in a single transaction, then brings the search index up to date.
 * send_message_and_log opens the connection and runs store_turn on it, which settles the session,
 * appends the message, inserts the run and attaches sources and a log line to that run. The order
 * is fixed because later steps use the ids that earlier ones return. The index is updated only
 * after the commit, with the connection already closed.
 */
#include "services/model_runs.h"

#include <string_view>

#include "core/time.h"
#include "repositories/messages.h"
#include "repositories/sessions.h"
#include "services/message_change.h"
#include "storage/index/index.h"
#include "storage/runs/run_logs.h"
#include "storage/runs/runs.h"
#include "storage/sqlite.h"

namespace qm::services::model_runs {
namespace {

// A given session_id wins even over force_new_session, and the requested kind and title then go
// unused.
Result<int64_t> choose_session(sqlite::Connection& conn, const SendMessageAndLogRunRequest& req) {
  if (req.session_id) return *req.session_id;
  const std::string kind = req.session_kind.value_or("chat");
  const std::string started_at = format_rfc3339(now_utc());
  if (req.force_new_session.value_or(false))
    return repositories::sessions::open_session(conn, req.thread_id, kind, req.session_title, started_at);
  return repositories::sessions::find_or_open_session(conn, req.thread_id, kind, req.session_title, started_at);
}

// Must run inside a transaction: when a late step fails, such as storing the third source, the
// rows written before it are left for the caller's rollback.
Result<SendMessageAndLogRunResult> store_turn(sqlite::Connection& conn, const SendMessageAndLogRunRequest& req) {
  SendMessageAndLogRunResult ids;
  QM_TRY(ids.session_id, choose_session(conn, req));

  QM_TRY(auto message, repositories::messages::append_message_to_session(conn, ids.session_id, req.role, req.content));
  ids.message_id = message.id;

  // Values are matched by position, and several neighbours share a type, so a swapped pair would
  // still compile.
  storage::runs::CreateRunRequest run{req.project_id,
                                      req.thread_id,
                                      ids.session_id,
                                      req.mode,
                                      req.provider,
                                      req.model,
                                      req.finish_status.value_or("succeeded"),
                                      req.title,
                                      req.request_json,
                                      req.context_pack,
                                      req.retrieval_json};
  storage::runs::RunOutcome outcome{req.output_text, req.output_json, req.error_text,
                                    req.duration_ms, req.tokens_in,   req.tokens_out};
  QM_TRY(ids.run_id, storage::runs::insert_run(conn, run, outcome));

  if (req.sources) {
    // The default rank is the position in the list, counting entries that carry their own rank.
    int64_t position = 0;
    for (const auto& source : *req.sources) {
      // Counted before use, so ranks start at 1: three sources of which only the second carries a
      // rank, 10, are stored with 1, 10 and 3.
      ++position;
      QM_CHECK(storage::runs::put_run_source(conn, ids.run_id, source.message_id, source.score.value_or(0.0f),
                                             source.rank.value_or(position)));
    }
  }

  // The message decides: a level or data given without one is not stored.
  if (req.log_message) {
    QM_CHECK(storage::runs::insert_run_log(conn, ids.run_id, req.log_level.value_or("info"), *req.log_message,
                                           req.log_data_json));
  }
  return ids;
}

}  // namespace

Result<SendMessageAndLogRunResult> send_message_and_log(const std::filesystem::path& db_path,
                                                        const SendMessageAndLogRunRequest& req) {
  SendMessageAndLogRunResult ids;
  {
    QM_TRY(auto conn, sqlite::Connection::open(db_path));
    QM_TRY(ids, sqlite::with_transaction(conn, [&](sqlite::Connection& tx) { return store_turn(tx, req); }));
  }
  if (auto updated = storage::index::update_index_for_capsule(db_path); !updated.ok()) {
    return err(work::stored_but_not_indexed(updated.error()));
  }
  return ids;
}

}  // namespace qm::services::model_runs
