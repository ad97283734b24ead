// Sources of a run: the library messages retrieval supplied as context, with score and rank.
// Scores are 32-bit values (widened to a double in the REAL column).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"
#include "storage/sqlite.h"

namespace qm::storage::runs {

struct RunSourceRow {
  int64_t run_id = 0;
  int64_t message_id = 0;
  std::optional<double> score;  // as the REAL column holds it; only what is attached is 32-bit
  std::optional<int64_t> rank;
  int64_t thread_id = 0;
  int64_t project_id = 0;
  std::string project_name;
  std::string thread_title;
  std::string created_at;  // the message's time
};
QM_RECORD(RunSourceRow, run_id, message_id, score, rank, thread_id, project_id, project_name, thread_title, created_at)

// One source given with a chat turn; score and rank may be left to their defaults.
struct RunSourceInput {
  int64_t message_id = 0;
  std::optional<double> score;  // as the REAL column holds it; only what is attached is 32-bit
  std::optional<int64_t> rank;
};
QM_RECORD(RunSourceInput, message_id, score, rank)

// [message_id, score, rank], all three required.
using RunSourceTriple = std::tuple<int64_t, float, int64_t>;

// Inserts or replaces the source of one message on a connection the caller owns.
Status put_run_source(sqlite::Connection& conn, int64_t run_id, int64_t message_id, float score, int64_t rank);

// All of them or none, in one transaction. Sources of other messages stay; a message the run
// already has gets the new score and rank.
Status attach_run_sources(const std::filesystem::path& db_path, int64_t run_id,
                          const std::vector<RunSourceTriple>& sources);

// By rank, then message id, with the message's thread and project.
Result<std::vector<RunSourceRow>> list_run_sources(const std::filesystem::path& db_path, int64_t run_id);

}  // namespace qm::storage::runs
