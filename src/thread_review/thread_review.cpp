/*
 * Turns one thread's messages into filed memory proposals. It loads the messages and the thread
 * header over one connection, scans the messages in memory, then files the candidates one by one
 * in scan order and gathers their ids.
 */
#include "thread_review/thread_review.h"

#include "memory/memory_proposals.h"
#include "repositories/threads.h"
#include "storage/sqlite.h"
#include "thread_review/sentence_scan.h"

namespace qm::thread_review {
Result<ThreadReviewResult> review_thread_for_memory(const std::filesystem::path& db_path, int64_t thread_id) {
  std::vector<repositories::MessageRow> messages;
  thread_review::ReviewedThread thread;
  {
    // Read, and close, before filing: each filing opens its own connection.
    QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
    // Assigned to a variable outside the block, because the messages are needed after the
    // connection is gone.
    QM_TRY(messages, repositories::threads::get_thread_messages(conn, thread_id));
    QM_TRY(auto header, repositories::threads::get_thread_header(conn, thread_id));
    thread = thread_review::ReviewedThread{thread_id, header.project_id, std::move(header.title)};
  }

  std::vector<thread_review::ThreadMemoryCandidate> candidates = thread_review::scan_messages(messages);
  ThreadReviewResult result;
  for (const auto& candidate : candidates) {
    memory::CreateMemoryProposalRequest req{"saved_memory", std::nullopt, "thread",
                                            thread_review::candidate_payload_json(candidate, thread)};
    QM_TRY(int64_t id, memory::create_memory_proposal(db_path, req));
    result.proposal_ids.push_back(id);
  }
  result.created_count = result.proposal_ids.size();
  // One message can yield several candidates, so the unsigned subtraction is guarded: 5 messages
  // with 2 candidates give 3, while 1 message with 3 candidates gives 0 and does not wrap.
  result.skipped_count = messages.size() > candidates.size() ? messages.size() - candidates.size() : 0;
  return result;
}

}  // namespace qm::thread_review
