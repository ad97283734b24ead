// Review, apply and revert of memory proposals. Each step runs in one transaction and writes one
// audit entry holding the state before and after, so a revert can put back exactly what the
// latest apply replaced. Applying a "saved_memory" proposal creates its saved memory item.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/record.h"
#include "core/result.h"

namespace qm::memory {

struct ReviewMemoryProposalRequest {
  std::string status;
  std::optional<std::string> actor;
  std::optional<std::string> notes;
};
QM_RECORD(ReviewMemoryProposalRequest, status, actor, notes)

struct ApplyMemoryProposalRequest {
  std::optional<std::string> actor;
  std::optional<std::string> notes;
};
QM_RECORD(ApplyMemoryProposalRequest, actor, notes)

struct RevertMemoryProposalRequest {
  std::optional<std::string> actor;
  std::optional<std::string> notes;
};
QM_RECORD(RevertMemoryProposalRequest, actor, notes)

Status review_memory_proposal(const std::filesystem::path& db_path, int64_t proposal_id,
                              ReviewMemoryProposalRequest req);
Status apply_memory_proposal(const std::filesystem::path& db_path, int64_t proposal_id, ApplyMemoryProposalRequest req);
Status revert_memory_proposal(const std::filesystem::path& db_path, int64_t proposal_id,
                              RevertMemoryProposalRequest req);

}  // namespace qm::memory
