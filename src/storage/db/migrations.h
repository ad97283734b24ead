// Migration bookkeeping of a capsule database.
//
// Each migration is applied at most once: its identifier goes into `schema_migrations` right after
// its body succeeds, and a recorded migration is skipped. Nothing runs inside a transaction, so a
// body must be safe to run again after a failure: scripts are IF NOT EXISTS and column additions are
// guarded by a look at the table first.
#pragma once

#include <string_view>
#include <vector>

#include "storage/sqlite.h"

namespace qm::storage::db {

// One ALTER TABLE ... ADD COLUMN, executed only while `table` lacks `column`.
struct ColumnAddition {
  std::string_view table;
  std::string_view column;
  std::string_view alter_sql;
};

// Guarded column additions first, in order, then each script as one batch.
struct MigrationBody {
  std::vector<ColumnAddition> columns;
  std::vector<std::string_view> scripts;
};

struct Migration {
  std::string_view id;
  MigrationBody body;
};

// The migrations in the order they are applied.
const std::vector<Migration>& migrations();

Result<bool> has_migration(sqlite::Connection& conn, std::string_view id);
// Records `id`; an identifier already recorded keeps its first `applied_at`.
Status mark_migration(sqlite::Connection& conn, std::string_view id);
// Only looks: true when `table` has a column named exactly `column` (false for a missing table).
Result<bool> ensure_column_exists(sqlite::Connection& conn, std::string_view table, std::string_view column);
Status run_migration(sqlite::Connection& conn, std::string_view id, const MigrationBody& body);

}  // namespace qm::storage::db
