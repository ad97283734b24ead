// Memory proposals and their append-only audit trail.
//
// A proposal is created together with its "create" entry in one transaction, so no reader ever
// sees a proposal without its first audit entry. Every later step of a proposal's life writes one
// entry through insert_memory_proposal_action on the caller's open transaction. Payloads are
// stored exactly as received; nothing here parses them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::memory {

struct MemoryProposalRow {
  int64_t id = 0;
  std::string proposal_type;
  std::optional<int64_t> source_run_id;
  std::string target_scope;
  std::string payload_json;
  std::string status;
  std::string created_at;
  std::optional<std::string> reviewed_at;
};
QM_RECORD(MemoryProposalRow, id, proposal_type, source_run_id, target_scope, payload_json, status, created_at,
          reviewed_at)

struct MemoryProposalActionRow {
  int64_t id = 0;
  int64_t proposal_id = 0;
  std::string action;
  std::optional<std::string> actor;
  std::optional<std::string> notes;
  std::optional<std::string> data_json;
  std::string created_at;
};
QM_RECORD(MemoryProposalActionRow, id, proposal_id, action, actor, notes, data_json, created_at)

struct MemoryProposalActorRow {
  std::string actor;
  int64_t count = 0;
};
QM_RECORD(MemoryProposalActorRow, actor, count)

struct CreateMemoryProposalRequest {
  std::string proposal_type;
  std::optional<int64_t> source_run_id;
  std::string target_scope;
  std::string payload_json;
};
QM_RECORD(CreateMemoryProposalRequest, proposal_type, source_run_id, target_scope, payload_json)

struct ListMemoryProposalsRequest {
  std::optional<std::string> status;
  std::optional<std::string> proposal_type;
  std::optional<std::string> target_scope;
  std::optional<std::string> actor;
  std::optional<std::string> created_from;
  std::optional<std::string> created_to;
  std::optional<int64_t> source_run_id;
  std::optional<int64_t> limit;
  std::optional<int64_t> offset;
};
QM_RECORD(ListMemoryProposalsRequest, status, proposal_type, target_scope, actor, created_from, created_to,
          source_run_id, limit, offset)

inline constexpr int64_t kDefaultProposalListLimit = 100;

// Inserts the proposal (status "pending") and its "create" entry; returns the new id.
Result<int64_t> create_memory_proposal(const std::filesystem::path& db_path, const CreateMemoryProposalRequest& req);

// Newest first (created_at, then id); limit and offset go to SQLite unchanged (-1 means all).
Result<std::vector<MemoryProposalRow>> list_memory_proposals(const std::filesystem::path& db_path,
                                                             const ListMemoryProposalsRequest& req);

// The audit trail of one proposal, newest first; empty for an id that names no proposal.
Result<std::vector<MemoryProposalActionRow>> list_memory_proposal_actions(const std::filesystem::path& db_path,
                                                                          int64_t proposal_id);

// Every non-blank actor with its number of audit entries, in byte order.
Result<std::vector<MemoryProposalActorRow>> list_memory_proposal_actors(const std::filesystem::path& db_path);

// Writes one audit entry on the caller's transaction; `data` is stored as compact JSON with sorted
// keys, or NULL when absent. Returns the new action id.
Result<int64_t> insert_memory_proposal_action(sqlite::Connection& conn, int64_t proposal_id, std::string_view action,
                                              const std::optional<std::string>& actor,
                                              const std::optional<std::string>& notes,
                                              const std::optional<json::Json>& data);

}  // namespace qm::memory
