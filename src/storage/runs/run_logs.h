// Log lines of a run: short texts with an optional data document, stored verbatim.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "storage/sqlite.h"

namespace qm::storage::runs {

struct RunLogRow {
  int64_t id = 0;
  int64_t run_id = 0;
  std::string created_at;
  std::string level;
  std::string message;
  std::optional<std::string> data_json;
};
QM_RECORD(RunLogRow, id, run_id, created_at, level, message, data_json)

// On a connection the caller owns (a chat turn writes its line inside its transaction).
Result<int64_t> insert_run_log(sqlite::Connection& conn, int64_t run_id, const std::string& level,
                               const std::string& message, const std::optional<std::string>& data_json);

Result<int64_t> append_run_log(const std::filesystem::path& db_path, int64_t run_id, const std::string& level,
                               const std::string& message, const std::optional<std::string>& data_json);

// Oldest first; an unknown run gives an empty list.
Result<std::vector<RunLogRow>> list_run_logs(const std::filesystem::path& db_path, int64_t run_id);

}  // namespace qm::storage::runs
