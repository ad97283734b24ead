/*
 * Holds the ordered list of schema changes and applies them one at a time, keeping track in the
 * database itself. For each entry run_migration asks whether its id is recorded, adds the columns
 * the table lacks, runs the scripts and records the id last. The bookkeeping table must exist
 * before the first call, because even the question whether a migration ran reads it.
 */
#include "storage/db/migrations.h"

#include <string>

#include "storage/db/schema_sql.h"

namespace qm::storage::db {
namespace {

constexpr const char* kHasMigration = "SELECT 1 FROM schema_migrations WHERE id = ?1 LIMIT 1";
constexpr const char* kMarkMigration = "INSERT OR IGNORE INTO schema_migrations (id) VALUES (?1)";
// The table-valued form of PRAGMA table_info, so the table name is bound rather than spliced in.
constexpr const char* kTableColumns = "SELECT name FROM pragma_table_info(?1)";

std::vector<Migration> build_migrations() {
  using namespace sql;
  // Ids are the keys of the bookkeeping, so a changed id makes its migration run again. Order
  // matters too: 012 creates the snapshot table that 013 alters. Some columns are in the base
  // tables already; a new file therefore skips their ALTER, while an older table, left alone by IF
  // NOT EXISTS, gets it.
  return {
      {"20260223_001_projects_origin",
       {{{"projects", "origin", "ALTER TABLE projects ADD COLUMN origin TEXT NOT NULL DEFAULT 'manual'"}}, {}}},
      {"20260223_002_threads_origin",
       {{{"threads", "origin", "ALTER TABLE threads ADD COLUMN origin TEXT NOT NULL DEFAULT 'import'"}}, {}}},
      {"20260223_003_sessions_fields",
       {{{"sessions", "title", "ALTER TABLE sessions ADD COLUMN title TEXT"},
         {"sessions", "kind", "ALTER TABLE sessions ADD COLUMN kind TEXT"}},
        {}}},
      {"20260223_004_annotations_and_fragment_backfill", {{}, {kAnnotations, kFragmentBackfill}}},
      {"20260223_005_uol_schema", {{}, {kUol}}},
      {"20260223_006_run_groups", {{}, {kRunGroups}}},
      {"20260223_007_memory_proposals", {{}, {kMemoryProposals}}},
      {"20260223_008_memory_proposal_action_data_json",
       {{{"memory_proposal_actions", "data_json", "ALTER TABLE memory_proposal_actions ADD COLUMN data_json TEXT"}},
        {}}},
      {"20260226_009_saved_memory_items", {{}, {kSavedMemoryItems, kSavedMemoryEmbeddings}}},
      {"20260302_010_saved_memory_decisions", {{}, {kSavedMemoryDecisions}}},
      {"20260704_011_source_assets_and_thread_derivations", {{}, {kThreadSourcesAndAssets}}},
      {"20260710_012_training_dataset_state", {{}, {kTrainingDatasetState}}},
      {"20260710_013_training_dataset_releases",
       {{{"training_dataset_snapshots", "status",
          "ALTER TABLE training_dataset_snapshots ADD COLUMN status TEXT NOT NULL DEFAULT 'draft'"},
         {"training_dataset_snapshots", "label", "ALTER TABLE training_dataset_snapshots ADD COLUMN label TEXT"},
         {"training_dataset_snapshots", "notes", "ALTER TABLE training_dataset_snapshots ADD COLUMN notes TEXT"},
         {"training_dataset_snapshots", "updated_at",
          "ALTER TABLE training_dataset_snapshots ADD COLUMN updated_at TEXT"}},
        {kTrainingSnapshotStatusIndex}}},
      {"20260710_014_training_experiments", {{}, {kTrainingExperiments}}},
      {"20260710_015_eval_suite_versions", {{}, {kEvalSuiteVersions}}},
      {"20260710_016_training_experiment_events", {{}, {kTrainingExperimentEvents}}},
      {"20260710_017_quality_loop_closure", {{}, {kQualityLoop}}},
      {"20260710_018_memory_influence_assessments", {{}, {kMemoryInfluenceAssessments}}},
      {"20261218_019_thread_message_counts",
       {{{"threads", "message_count", "ALTER TABLE threads ADD COLUMN message_count INTEGER NOT NULL DEFAULT 0"}},
        {kThreadMessageCounts}}},
  };
}

}  // namespace

const std::vector<Migration>& migrations() {
  // Built on the first call and kept, so the returned reference stays valid; its string views
  // point at literals.
  static const std::vector<Migration> all = build_migrations();
  return all;
}

Result<bool> has_migration(sqlite::Connection& conn, std::string_view id) {
  // Only the presence of a row counts, so the reader ignores its content.
  QM_TRY(auto row, conn.query_optional(
                       kHasMigration, [](const sqlite::Statement&) { return true; }, id));
  return row.has_value();
}

Status mark_migration(sqlite::Connection& conn, std::string_view id) {
  QM_CHECK(conn.execute(kMarkMigration, id));
  return {};
}

Result<bool> ensure_column_exists(sqlite::Connection& conn, std::string_view table, std::string_view column) {
  QM_TRY(auto names, conn.query(
                         kTableColumns, [](const sqlite::Statement& s) { return s.get_text(0); }, table));
  for (const auto& name : names) {
    if (name == column) return true;
  }
  return false;
}

Status run_migration(sqlite::Connection& conn, std::string_view id, const MigrationBody& body) {
  QM_TRY(bool applied, has_migration(conn, id));
  if (applied) return {};
  for (const auto& addition : body.columns) {
    // Looked up per column so that a half-done body can resume: if 013 stopped after status and
    // label, the next run adds just notes and updated_at.
    QM_TRY(bool present, ensure_column_exists(conn, addition.table, addition.column));
    if (!present) QM_CHECK(conn.exec(addition.alter_sql));
  }
  // After the columns, since a script may need them, as the status index of 013 does.
  for (auto script : body.scripts) QM_CHECK(conn.exec(script));
  // Reached only when every step succeeded; a failure before it leaves the id unrecorded and the
  // migration is tried again.
  return mark_migration(conn, id);
}

}  // namespace qm::storage::db
