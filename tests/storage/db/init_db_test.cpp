/*
 * Runs init_db against database files in temporary directories and then reads the outcome back
 * through plain SQL. Small helpers open a connection, fetch names, columns, recorded migrations or
 * counts, and turn a failed statement into a test failure. The migration tests put a file into a
 * certain state (new, complete, older, broken), let their own connection go out of scope, call
 * init_db on the path and compare what they find with the expected lists and with migrations().
 * The schema tests start from a finished database and check its foreign keys, unique and check
 * constraints, cascades and column defaults.
 */
#include "storage/db/init_db.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "storage/db/migrations.h"
#include "storage/sqlite.h"
#include "support/capsule_db.h"
#include "support/test_support.h"

namespace qm::storage::db {
namespace {

using sqlite::Connection;

// The connection is moved out of the result, so the caller owns it. A failed open is reported with
// its error text.
Connection open(const std::filesystem::path& path) {
  auto conn = Connection::open(path);
  EXPECT_TRUE(conn.ok()) << conn.error();
  return std::move(conn).value();
}

// The type is matched against sqlite_master, so "table" leaves out views. The NOT LIKE filter
// hides SQLite's own objects, such as sqlite_sequence and the automatic indexes behind UNIQUE
// constraints. A set is returned because creation order does not matter to the comparisons.
std::set<std::string> names_of(Connection& conn, const char* type) {
  auto rows = conn.query(
      "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'",
      [](const sqlite::Statement& s) { return s.get_text(0); }, type);
  EXPECT_TRUE(rows.ok()) << rows.error();
  return {rows->begin(), rows->end()};
}

std::vector<std::string> column_names(Connection& conn, const std::string& table) {
  auto rows = conn.query(
      "SELECT name FROM pragma_table_info(?1)", [](const sqlite::Statement& s) { return s.get_text(0); }, table);
  EXPECT_TRUE(rows.ok()) << rows.error();
  return *rows;
}

// Pairs of id and applied_at, sorted by id as text. The date and the three-digit number at the
// front of an id make that the order of application.
std::vector<std::pair<std::string, std::string>> recorded(Connection& conn) {
  auto rows = conn.query("SELECT id, applied_at FROM schema_migrations ORDER BY id", [](const sqlite::Statement& s) {
    return std::pair{s.get_text(0), s.get_text(1)};
  });
  EXPECT_TRUE(rows.ok()) << rows.error();
  return *rows;
}

// Reads the first column of a single row. The -1 after a failed query can't equal a real row
// count, so the caller's comparison fails as well.
int64_t count(Connection& conn, const std::string& sql) {
  auto n = conn.query_one(sql, [](const sqlite::Statement& s) { return s.get_int64(0); });
  EXPECT_TRUE(n.ok()) << n.error();
  return n.ok() ? *n : -1;
}

// ASSERT_TRUE needs a function that returns void. It leaves this helper but not the calling test,
// so checks after a failed statement still run.
void exec(Connection& conn, const char* sql) {
  auto status = conn.exec(sql);
  ASSERT_TRUE(status.ok()) << status.error();
}

// Compared for equality, so a migration that adds, renames or drops a table needs a matching
// change here. The migration log schema_migrations is itself part of the set.
const std::set<std::string> kTables = {"projects", "threads", "sessions", "messages", "project_message_refs",
                                       "curations", "curation_groups", "curation_items", "settings", "annotations",
                                       "memory_fragments", "project_thread_sources", "source_assets", "uol_objects",
                                       "uol_edges", "uol_links", "schema_migrations", "runs", "run_logs", "run_sources",
                                       "run_groups", "run_group_items", "memory_proposals", "memory_proposal_actions",
                                       "saved_memory_items", "saved_memory_embeddings", "saved_memory_decisions",
                                       "memory_influence_assessments", "training_dataset_state",
                                       "training_dataset_snapshots", "training_experiments", "eval_suite_versions",
                                       "training_experiment_events", "quality_gate_reports",
                                       "eval_correction_candidates",
                                       // The full-text index's change log.
                                       "fulltext_changes"};

// Looked up one by one, unlike the tables: a missing index fails the test, while an additional one
// goes unnoticed.
const std::vector<std::string> kNamedIndexes = {
    "idx_curation_items_curation_id", "idx_curation_items_source_message_id", "idx_curation_groups_curation_id",
    "idx_annotations_target", "idx_annotations_project", "idx_annotations_thread", "idx_annotations_kind",
    "idx_project_thread_sources_thread_id", "idx_project_thread_sources_source_thread_id", "idx_source_assets_provider",
    "idx_source_assets_thread_id", "idx_uol_objects_type_created_at", "idx_uol_objects_created_at",
    "idx_uol_objects_created_by", "idx_uol_edges_src", "idx_uol_edges_dst", "idx_uol_edges_relation",
    "idx_uol_links_object", "idx_uol_links_type_id", "idx_runs_created_at", "idx_runs_thread_id", "idx_runs_project_id",
    "idx_runs_session_id", "idx_runs_status", "idx_run_logs_run_id", "idx_run_logs_created_at",
    "idx_run_sources_run_id", "idx_run_groups_created_at", "idx_run_groups_group_type", "idx_run_group_items_group_id",
    "idx_run_group_items_run_id", "idx_memory_proposals_status", "idx_memory_proposals_type",
    "idx_memory_proposals_source_run_id", "idx_memory_proposal_actions_proposal_id", "idx_saved_memory_items_scope",
    "idx_saved_memory_items_status", "idx_saved_memory_items_type", "idx_saved_memory_items_pinned",
    "idx_saved_memory_decisions_item_id", "idx_memory_influence_assessments_memory_id",
    "idx_training_dataset_snapshots_created_at", "idx_training_dataset_snapshots_status",
    "idx_training_experiments_snapshot_id", "idx_training_experiments_status", "idx_eval_suite_versions_created_at",
    "idx_training_experiment_events_experiment_id", "idx_quality_gate_reports_experiment_id",
    "idx_eval_correction_candidates_status",
    // Foreign-key child columns.
    "idx_threads_project_id", "idx_sessions_thread_id", "idx_messages_session_id", "idx_run_sources_message_id",
    "idx_curation_items_group_id", "idx_memory_fragments_thread_id", "idx_source_assets_message_id",
    "idx_eval_correction_candidates_run_id",
    // The thread list's pages.
    "idx_threads_project_created"};

std::vector<std::string> expected_ids() {
  std::vector<std::string> ids;
  for (const auto& m : migrations()) ids.emplace_back(m.id);
  return ids;
}

TEST(InitDb, CreatesTheWholeSchemaAndRecordsEveryMigration) {
  testing::TempDir dir;
  auto path = dir / "new.db";
  // Shows that init_db itself creates the file, and that no earlier one was reused.
  ASSERT_FALSE(std::filesystem::exists(path));
  ASSERT_TRUE(init_db(path).ok());
  ASSERT_TRUE(std::filesystem::exists(path));

  auto conn = open(path);
  EXPECT_EQ(names_of(conn, "table"), kTables);
  auto indexes = names_of(conn, "index");
  for (const auto& name : kNamedIndexes) EXPECT_TRUE(indexes.count(name)) << name;

  auto ids = expected_ids();
  ASSERT_EQ(ids.size(), storage::db::migrations().size());
  EXPECT_EQ(ids.front(), "20260223_001_projects_origin");
  // The literal first and last ids pin both ends of the list, so appending a migration means
  // changing this one.
  EXPECT_EQ(ids.back(), "20261218_019_thread_message_counts");
  std::vector<std::string> got;
  for (const auto& [id, at] : recorded(conn)) got.push_back(id);
  EXPECT_EQ(got, ids);  // the identifiers sort in application order

  auto snapshot_columns = column_names(conn, "training_dataset_snapshots");
  // ALTER TABLE adds columns at the end of a table. The same four are expected in the same order
  // after an upgrade from the older shape, so new and upgraded files agree here.
  std::vector<std::string> tail(snapshot_columns.end() - 4, snapshot_columns.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"status", "label", "notes", "updated_at"}));
}

TEST(InitDb, SecondRunAppliesNothingAndKeepsAppliedAt) {
  testing::TempDir dir;
  auto path = testing::make_capsule_db(dir.path());
  {
    auto conn = open(path);
    // Every row gets a value made from its own id, for example
    // 'kept-20260223_001_projects_origin', so a rewritten time shows up whichever row it is in.
    exec(conn, "UPDATE schema_migrations SET applied_at = 'kept-' || id");
    // A recorded migration is skipped, so a table only it creates stays gone.
    exec(conn, "DROP TABLE uol_links");
  }
  ASSERT_TRUE(init_db(path).ok());
  auto conn = open(path);
  auto rows = recorded(conn);
  // Without the size check the loop below would also pass on an empty log.
  ASSERT_EQ(rows.size(), storage::db::migrations().size());
  for (const auto& [id, at] : rows) EXPECT_EQ(at, "kept-" + id);
  EXPECT_FALSE(names_of(conn, "table").count("uol_links"));
}

TEST(InitDb, BringsADatabaseOfOlderShapeUpToDate) {
  testing::TempDir dir;
  auto path = dir / "old.db";
  testing::make_older_shape_db(path);
  {
    // Threads of three sizes for the message counts the update takes from the rows: 1 (the
    // fixture's), 3 over two sessions, none.
    auto conn = open(path);
    // The literal ids count on the fixture already holding one thread and one session. The new
    // threads become 2 and 3, and the new sessions 2 and 3 both belong to thread 2. Session 2 gets
    // two messages and session 3 one, which makes 3 for thread 2, while thread 3 has no session at
    // all.
    exec(conn, R"sql(
      INSERT INTO threads (project_id, title, created_at) VALUES (1, 'Two sittings', 't'), (1, 'Empty', 't');
      INSERT INTO sessions (thread_id, started_at) VALUES (2, 't'), (2, 't');
      INSERT INTO messages (session_id, role, content, created_at)
      VALUES (2, 'user', 'a', 't'), (3, 'user', 'b', 't'), (2, 'user', 'c', 't');
    )sql");
  }
  ASSERT_TRUE(init_db(path).ok());

  auto conn = open(path);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM projects WHERE origin = 'manual'"), 1);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM threads WHERE origin = 'import'"), 3);
  // Compares id and count as a pair. Ids are unique, so each listed pair matches at most one row,
  // and the total reaches 3 only when all three threads have their right count.
  EXPECT_EQ(count(conn, "SELECT count(*) FROM threads WHERE (id, message_count) IN (VALUES (1, 1), (2, 3), (3, 0))"),
            3);
  auto session_columns = column_names(conn, "sessions");
  EXPECT_EQ(std::vector<std::string>(session_columns.end() - 2, session_columns.end()),
            (std::vector<std::string>{"title", "kind"}));
  // The snapshot table had `status` already: only the other three were added, after it.
  auto snapshot_columns = column_names(conn, "training_dataset_snapshots");
  EXPECT_EQ(std::vector<std::string>(snapshot_columns.end() - 4, snapshot_columns.end()),
            (std::vector<std::string>{"status", "label", "notes", "updated_at"}));
  EXPECT_TRUE(names_of(conn, "index").count("idx_training_dataset_snapshots_status"));
  EXPECT_EQ(names_of(conn, "table"), kTables);
  EXPECT_EQ(recorded(conn).size(), storage::db::migrations().size());

  // Flattens each annotation into one line so that whole rows compare as strings. A NULL note or
  // tags field becomes '-', which keeps it apart from an empty one, and the last field is 1 while
  // updated_at is unset. Each call queries again, so the same lambda serves before and after the
  // second run.
  auto annotations = [&] {
    auto rows = conn.query(
        "SELECT target_type, target_id, project_id, thread_id, title, coalesce(note, '-'), coalesce(tags, '-'), kind, "
        "created_at, updated_at IS NULL FROM annotations ORDER BY id",
        [](const sqlite::Statement& s) {
          std::string out;
          // The separator goes before each column except the first, and integer columns come out
          // as decimal text.
          for (int i = 0; i < s.column_count(); ++i) out += (i ? "|" : "") + s.get_text(i);
          return out;
        });
    EXPECT_TRUE(rows.ok()) << rows.error();
    return *rows;
  };
  // One copy points at message 1 and the other at thread 1. The second has neither note nor tags,
  // hence its two dashes.
  const std::vector<std::string> expected = {"message|1|1|1|on message|n1|a,b|fragment|2024-01-02T00:00:00Z|1",
                                             "thread|1|1|1|on thread|-|-|fragment|2024-01-03T00:00:00Z|1"};
  EXPECT_EQ(annotations(), expected);

  // The backfill skips fragments that already have their copy when it runs again.
  exec(conn, "DELETE FROM schema_migrations WHERE id = '20260223_004_annotations_and_fragment_backfill'");
  // With its record deleted, this migration counts as not applied and its backfill runs over the
  // same fragments again. Unchanged annotations mean that no duplicates were added.
  ASSERT_TRUE(init_db(path).ok());
  EXPECT_EQ(annotations(), expected);
  // The backfill copies and does not move: both source fragments are still in their table.
  EXPECT_EQ(count(conn, "SELECT count(*) FROM memory_fragments"), 2);
}

TEST(InitDb, ReportsSqliteErrorsUnchanged) {
  testing::TempDir dir;
  auto path = dir / "bad.db";
  testing::write_file(path, "this is not a database, just some text long enough to fill a header page");
  auto status = init_db(path);
  ASSERT_FALSE(status.ok());
  // The whole text is compared, so init_db must pass on SQLite's message without adding a path or
  // a prefix.
  EXPECT_EQ(status.error(), "file is not a database");
}

TEST(InitDb, AFailedMigrationStopsTheRestAndRunsAgainNextTime) {
  testing::TempDir dir;
  auto path = testing::make_capsule_db(dir.path());
  {
    // The DELETE compares ids as text. '20260223_005' sorts after '20260223_004_...' but before
    // the longer '20260223_005_...', so migration 005 and everything later lose their records
    // while the first four keep theirs.
    auto conn = open(path);
    // A view where migration 005 creates a table: its index cannot be made.
    exec(conn, R"sql(
      DROP TABLE uol_links; DROP TABLE uol_edges; DROP TABLE uol_objects;
      DELETE FROM schema_migrations WHERE id >= '20260223_005';
      CREATE VIEW uol_objects AS SELECT 1 AS id;
    )sql");
  }
  auto failed = init_db(path);
  ASSERT_FALSE(failed.ok());
  // This is SQLite's message for CREATE INDEX on a view. It shows that the step creating the table
  // passed over the view of the same name and that the index step is the one that failed.
  EXPECT_EQ(failed.error(), "views may not be indexed");
  {
    auto conn = open(path);
    auto rows = recorded(conn);
    ASSERT_EQ(rows.size(), 4u);  // those before it stay recorded, it and the later ones do not
    EXPECT_EQ(rows.back().first, "20260223_004_annotations_and_fragment_backfill");
    // Removes the cause of the failure, so the next run can get through migration 005.
    exec(conn, "DROP VIEW uol_objects");
  }
  // Only the uol tables were dropped above, so the later migrations run here against tables and
  // columns that already exist. They have to tolerate that, or this second run would fail.
  ASSERT_TRUE(init_db(path).ok());
  auto conn = open(path);
  EXPECT_EQ(recorded(conn).size(), storage::db::migrations().size());
  EXPECT_EQ(names_of(conn, "table"), kTables);
}

TEST(MigrationHelpers, MarkKeepsFirstAppliedAtAndColumnLookIsExact) {
  testing::TempDir dir;
  auto conn = open(testing::make_capsule_db(dir.path()));
  exec(conn, "UPDATE schema_migrations SET applied_at = 'first' WHERE id = '20260223_001_projects_origin'");
  // Marking an id that is already recorded must succeed and leave its row alone. An overwritten
  // time would bring the count below to 0.
  ASSERT_TRUE(mark_migration(conn, "20260223_001_projects_origin").ok());
  EXPECT_EQ(count(conn, "SELECT count(*) FROM schema_migrations WHERE applied_at = 'first'"), 1);
  EXPECT_TRUE(*has_migration(conn, "20260223_001_projects_origin"));
  EXPECT_FALSE(*has_migration(conn, "20990101_099_unknown"));

  EXPECT_TRUE(*ensure_column_exists(conn, "projects", "origin"));
  // SQL treats column names without regard to case, but this lookup does not: "Origin" is not
  // found although "origin" exists.
  EXPECT_FALSE(*ensure_column_exists(conn, "projects", "Origin"));
  // A missing table gives the answer false, just like a missing column.
  EXPECT_FALSE(*ensure_column_exists(conn, "no_such_table", "id"));
}

// Foreign keys and constraints of the schema as the rest of the program relies on them.
struct ConstraintCase {
  // Labels the case in failure output.
  const char* name;
  // May hold several statements separated by semicolons, as the last case does.
  const char* statement;
  // Matched against the start of the message only, because SQLite may append table and column
  // names after it.
  const char* error_prefix;
};

TEST(CapsuleSchema, ConstraintsRefuseWhatTheyShould) {
  testing::TempDir dir;
  auto path = testing::make_capsule_db(dir.path());
  {
    auto conn = open(path);
    // Each insert makes the first row of its table, so the id 1 used in the cases below refers to
    // these rows. No curation group is added on purpose: the case with group_id 1 needs it to be
    // absent.
    exec(conn, R"sql(
      INSERT INTO projects (name, created_at) VALUES ('P', 't');
      INSERT INTO threads (project_id, title, created_at) VALUES (1, 'T', 't');
      INSERT INTO sessions (thread_id, started_at) VALUES (1, 't');
      INSERT INTO messages (session_id, role, content, created_at) VALUES (1, 'user', 'hi', 't');
      INSERT INTO runs (project_id, mode, status) VALUES (1, 'chat', 'ok');
      INSERT INTO curations (name, created_at) VALUES ('C', 't');
      INSERT INTO source_assets (source_provider, source_path, file_name, mime_type, sha256, size_bytes, stored_path)
        VALUES ('chatgpt', 'a.png', 'a.png', 'image/png', 'abc', 1, 'x/a.png');
      INSERT INTO run_groups (group_type) VALUES ('compare');
      INSERT INTO run_group_items (run_group_id, run_id) VALUES (1, 1);
      INSERT INTO eval_suite_versions (suite_version_id, label, version, content_hash, cases_json)
        VALUES ('eval-suite-1', 'L', 1, 'h', '[]');
    )sql");
  }
  // The other values in a case are valid, so the named rule is what refuses it. The second asset,
  // for example, differs in provider and path and shares only its sha256, and the curation item
  // names an existing curation and message but no existing group.
  const ConstraintCase cases[] = {
      {"project a run refers to", "DELETE FROM projects WHERE id = 1", "FOREIGN KEY constraint failed"},
      {"curation item in a group",
       "INSERT INTO curation_items (curation_id, group_id, source_message_id, created_at) "
       "VALUES (1, 1, 1, 't')",
       "FOREIGN KEY constraint failed"},
      {"same asset content twice",
       "INSERT INTO source_assets (source_provider, source_path, file_name, mime_type, "
       "sha256, size_bytes, stored_path) VALUES ('grok', 'b', 'b', 'image/png', 'abc', 1, 'b')",
       "UNIQUE constraint failed: source_assets.sha256"},
      {"same run twice in a group", "INSERT INTO run_group_items (run_group_id, run_id) VALUES (1, 1)",
       "UNIQUE constraint failed"},
      {"experiment on no release",
       "INSERT INTO training_experiments (experiment_id, snapshot_id, name, base_model, "
       "recipe, parameters_json, runner_command) VALUES ('e', 'nope', 'n', 'b', 'lora', '{}', 'r')",
       "FOREIGN KEY constraint failed"},
      {"gate on no suite",
       "INSERT INTO quality_gate_reports (report_id, suite_version_id, baseline_model, "
       "candidate_model, report_json, passed) VALUES ('q', 'nope', 'a', 'b', '{}', 0)",
       "FOREIGN KEY constraint failed"},
      {"same suite label and version",
       "INSERT INTO eval_suite_versions (suite_version_id, label, version, "
       "content_hash, cases_json) VALUES ('eval-suite-2', 'L', 1, 'h', '[]')",
       "UNIQUE constraint failed"},
      {"edge to itself",
       "INSERT INTO uol_objects (type) VALUES ('x'); "
       "INSERT INTO uol_edges (src_object_id, dst_object_id, relation) VALUES (1, 1, 'self')",
       "CHECK constraint failed"},
  };
  for (const auto& c : cases) {
    // SQLite keeps foreign key enforcement as a setting of each connection. A new one per case
    // shows that a plain open has it switched on, and that no case depends on state left in an
    // earlier connection.
    auto conn = open(path);
    auto status = conn.exec(c.statement);
    ASSERT_FALSE(status.ok()) << c.name;
    // rfind with position 0 tests for a prefix: it returns 0 when the message starts with the text
    // and npos otherwise.
    EXPECT_EQ(status.error().rfind(c.error_prefix, 0), 0u) << c.name << ": " << status.error();
  }
  auto conn = open(path);
  // The refused DELETE in the first case must have left the project in place.
  EXPECT_EQ(count(conn, "SELECT count(*) FROM projects"), 1);
}

TEST(CapsuleSchema, DeletingAProjectCascadesAndDefaultsFill) {
  testing::TempDir dir;
  auto conn = open(testing::make_capsule_db(dir.path()));
  // Thread 1 belongs to project 2, which is deleted at the end, and thread 2 to project 1, which
  // stays. Session 1 and message 1 hang below thread 1. The curation item, the message reference
  // and the run source each have another parent that survives, so they can go only through the
  // message. The project_thread_sources row sits in project 1 and thread 2 and goes through its
  // source columns.
  exec(conn, R"sql(
    INSERT INTO projects (name, created_at) VALUES ('keep', 't'), ('gone', 't');
    INSERT INTO threads (project_id, title, created_at) VALUES (2, 'T', 't'), (1, 'K', 't');
    INSERT INTO sessions (thread_id, started_at) VALUES (1, 't');
    INSERT INTO messages (session_id, role, content, created_at) VALUES (1, 'user', 'hi', 't');
    INSERT INTO curations (name, created_at) VALUES ('C', 't');
    INSERT INTO curation_items (curation_id, source_message_id, created_at) VALUES (1, 1, 't');
    INSERT INTO project_message_refs (project_id, message_id, created_at) VALUES (1, 1, 't');
    INSERT INTO memory_fragments (project_id, thread_id, message_id, title, created_at) VALUES (2, 1, 1, 'f', 't');
    INSERT INTO project_thread_sources (project_id, thread_id, source_project_id, source_thread_id)
      VALUES (1, 2, 2, 1);
    INSERT INTO source_assets (source_provider, source_path, file_name, mime_type, sha256, size_bytes, stored_path,
                               linked_thread_id, linked_message_id) VALUES ('chatgpt', 'p', 'f', 'm', 'h', 1, 's', 1, 1);
    INSERT INTO annotations (target_type, target_id, project_id, title, created_at) VALUES ('project', 2, 2, 'a', 't');
    INSERT INTO runs (mode, status) VALUES ('chat', 'ok');
    INSERT INTO run_sources (run_id, message_id) VALUES (1, 1);
    INSERT INTO memory_proposals (proposal_type, target_scope, payload_json) VALUES ('saved_memory', 'global', '{}');
    INSERT INTO saved_memory_items (type, scope, key, value) VALUES ('rule', 'global', 'k', 'v');
    DELETE FROM projects WHERE id = 2;
  )sql");
  // Thread 2 of the kept project is the one left.
  EXPECT_EQ(count(conn, "SELECT count(*) FROM threads"), 1);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM messages"), 0);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM curation_items"), 0);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM project_message_refs"), 0);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM memory_fragments"), 0);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM project_thread_sources"), 0);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM run_sources"), 0);
  // The run names no project and stays; it loses only its source row.
  EXPECT_EQ(count(conn, "SELECT count(*) FROM runs"), 1);
  // Assets are not deleted along with the thread and message they link to. The row stays and both
  // links become NULL.
  EXPECT_EQ(count(conn,
                  "SELECT count(*) FROM source_assets WHERE linked_thread_id IS NULL "
                  "AND linked_message_id IS NULL"),
            1);
  // The annotation stays although its project_id was 2, so deleting a project does not take its
  // annotations along.
  EXPECT_EQ(count(conn, "SELECT count(*) FROM annotations"), 1);
  EXPECT_EQ(count(conn, "SELECT count(*) FROM memory_proposals WHERE status = 'pending'"), 1);
  // The insert gave only type, scope, key and value, so the rest comes from column defaults. In
  // LIKE each underscore stands for one character, which checks the shape of a time with
  // milliseconds, such as 2024-01-02T00:00:00.000Z, but not that its characters are digits.
  EXPECT_EQ(count(conn,
                  "SELECT count(*) FROM saved_memory_items WHERE status = 'active' AND source_kind = 'manual' "
                  "AND pinned = 0 AND created_at LIKE '____-__-__T__:__:__.___Z'"),
            1);

  // Ids are never reused after the highest row goes.
  exec(conn, "INSERT INTO projects (name, created_at) VALUES ('next', 't')");
  // Ids 1 and 2 were handed out and 2 was deleted. A plain rowid would continue from the highest
  // remaining row and give 2 again; AUTOINCREMENT remembers the highest id used and gives 3.
  EXPECT_EQ(count(conn, "SELECT max(id) FROM projects"), 3);
}

}  // namespace
}  // namespace qm::storage::db
