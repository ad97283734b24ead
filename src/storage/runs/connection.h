// Connections of the run, proposal, saved-memory and related stores: the common connection rule
// (foreign keys on before any other statement) on an existing capsule database.
#pragma once

#include <filesystem>

#include "storage/sqlite.h"

namespace qm::storage::runs {

Result<sqlite::Connection> open_conn(const std::filesystem::path& db_path);

}  // namespace qm::storage::runs
