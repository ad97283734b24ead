// Creating and updating a capsule database.
//
//   qm::Status qm::storage::db::init_db(const std::filesystem::path& db_path);
//
// Creates the file when it is missing (the only opener allowed to), runs the base schema, the
// migration bookkeeping table, the migrations in order, the foreign-key indexes and the full-text
// index's change log with its triggers, then closes
// its connection. Errors are SQLite's own texts, unchanged. Nothing runs inside a transaction, so
// what a failed call executed stays; running it again is always safe. Only capsule open and create
// call it, while they hold the open-capsule lock.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace qm::storage::db {

Status init_db(const std::filesystem::path& db_path);

}  // namespace qm::storage::db
