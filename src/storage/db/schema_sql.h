// The capsule database's table and index definitions, as SQL scripts.
//
// Each table is defined once here; the base script and the migrations that create the same table
// put the same constant together, so the two definitions can never drift apart. Every statement is
// IF NOT EXISTS, so running any script again changes nothing.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qm::storage::db::sql {

// Library tables.
inline constexpr const char* kProjects = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  description TEXT,
  created_at TEXT NOT NULL,
  origin TEXT NOT NULL DEFAULT 'manual'
);
)sql";

// Threads go with their project. origin and message_count are also added to older files by
// migrations 002 and 019, so type and default here must match those ALTER texts. message_count
// starts at 0 and is then kept by the triggers of kThreadMessageCounts, so ordinary writers leave
// it alone. A change of title or project_id is logged for the full-text index.
inline constexpr const char* kThreads = R"sql(
CREATE TABLE IF NOT EXISTS threads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  title TEXT NOT NULL,
  origin TEXT NOT NULL DEFAULT 'import',
  created_at TEXT NOT NULL,
  message_count INTEGER NOT NULL DEFAULT 0
);
)sql";

// The layer between threads and messages: a message has no thread_id, so the count triggers find
// its thread through this table. title and kind may be NULL, which is also what rows from before
// migration 003 get. Moving a session to another thread shifts its messages from one count to the
// other and logs an 's' change.
inline constexpr const char* kSessions = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  started_at TEXT NOT NULL,
  title TEXT,
  kind TEXT
);
)sql";

// AUTOINCREMENT is needed here for more than unique ids. SQLite then records the highest id ever
// used in sqlite_sequence, which the fulltext_message_inserted trigger reads, and it does not hand
// out the id of a deleted row again: after message 10, the last one, is deleted, the next gets 11.
// Finding new messages by id in the full-text index depends on that.
inline constexpr const char* kMessages = R"sql(
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  created_at TEXT NOT NULL
);
)sql";

// One row for each pair of project and message, so a second plain insert of the same pair fails,
// while two projects may both refer to one message. Deleting the project or the message removes
// the reference. The UNIQUE index starts with project_id and so helps lookups by project; lookups
// by message need the separate index in kForeignKeyIndexes.
inline constexpr const char* kProjectMessageRefs = R"sql(
CREATE TABLE IF NOT EXISTS project_message_refs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  note TEXT,
  tags TEXT,
  created_at TEXT NOT NULL,
  UNIQUE(project_id, message_id)
);
)sql";

// Deleting a curation takes its groups and items along. Deleting a group only sets group_id to
// NULL, so its items stay in the curation without a group, and deleting the source message removes
// the item. curation_id and group_id are independent references: the schema does not compare an
// item's curation with that of its group. Items left at sort_order 0 tie, so a stable order needs
// a second key such as id.
inline constexpr const char* kCurations = R"sql(
CREATE TABLE IF NOT EXISTS curations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  description TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS curation_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  curation_id INTEGER NOT NULL REFERENCES curations(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS curation_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  curation_id INTEGER NOT NULL REFERENCES curations(id) ON DELETE CASCADE,
  group_id INTEGER REFERENCES curation_groups(id) ON DELETE SET NULL,
  source_message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  note TEXT,
  created_at TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_curation_items_curation_id ON curation_items(curation_id);
CREATE INDEX IF NOT EXISTS idx_curation_items_source_message_id ON curation_items(source_message_id);
CREATE INDEX IF NOT EXISTS idx_curation_groups_curation_id ON curation_groups(curation_id);
)sql";

// The primary key allows one value per key, which is what an upsert on key relies on. value cannot
// be NULL, so a setting that was never made is a missing row, not an empty one.
inline constexpr const char* kSettings = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// target_type says which table target_id points into, so it cannot be a foreign key; a note on
// message 42 of thread 7 has target ('message', 42) and thread_id 7. project_id and thread_id are
// plain numbers as well. No cascade reaches this table, so whoever deletes a target must deal with
// its annotations. The base script and migration 004 both run this definition, and 004 then fills
// in the old fragments with kind 'fragment'.
inline constexpr const char* kAnnotations = R"sql(
CREATE TABLE IF NOT EXISTS annotations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  target_type TEXT NOT NULL,
  target_id INTEGER NOT NULL,
  project_id INTEGER,
  thread_id INTEGER,
  title TEXT NOT NULL,
  note TEXT,
  tags TEXT,
  kind TEXT NOT NULL DEFAULT 'annotation',
  created_at TEXT NOT NULL,
  updated_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_annotations_target ON annotations(target_type, target_id);
CREATE INDEX IF NOT EXISTS idx_annotations_project ON annotations(project_id);
CREATE INDEX IF NOT EXISTS idx_annotations_thread ON annotations(thread_id);
CREATE INDEX IF NOT EXISTS idx_annotations_kind ON annotations(kind);
)sql";

// The earlier home of fragments, which kFragmentBackfill copies into annotations. It has to be
// created in a new file too, because the backfill selects from it and would fail on a missing
// table. A NULL message_id means the fragment belongs to the whole thread; since deleting the
// message sets it to NULL, such a fragment then reads as a thread fragment.
inline constexpr const char* kMemoryFragments = R"sql(
CREATE TABLE IF NOT EXISTS memory_fragments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  message_id INTEGER REFERENCES messages(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  note TEXT,
  tags TEXT,
  created_at TEXT NOT NULL
);
)sql";

// A copied thread can name several sources, but each pair just once. The row goes when either
// thread is deleted. source_project_id becomes NULL only if the source thread outlives that
// project, for example after moving to another one. In source_assets the digest is unique, so the
// same bytes have one row however often they are imported, and an asset outlives the thread and
// message it is linked to. The default timestamps are UTC text of fixed width, so sorting them as
// text sorts them by time.
inline constexpr const char* kThreadSourcesAndAssets = R"sql(
CREATE TABLE IF NOT EXISTS project_thread_sources (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  source_project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
  source_thread_id INTEGER NOT NULL REFERENCES threads(id) ON DELETE CASCADE,
  source_provider TEXT,
  copied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  UNIQUE(thread_id, source_thread_id)
);
CREATE INDEX IF NOT EXISTS idx_project_thread_sources_thread_id ON project_thread_sources(thread_id);
CREATE INDEX IF NOT EXISTS idx_project_thread_sources_source_thread_id ON project_thread_sources(source_thread_id);
CREATE TABLE IF NOT EXISTS source_assets (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source_provider TEXT NOT NULL,
  source_export TEXT,
  source_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  mime_type TEXT NOT NULL,
  sha256 TEXT NOT NULL,
  size_bytes INTEGER NOT NULL,
  stored_path TEXT NOT NULL,
  linked_thread_id INTEGER REFERENCES threads(id) ON DELETE SET NULL,
  linked_message_id INTEGER REFERENCES messages(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  UNIQUE(sha256)
);
CREATE INDEX IF NOT EXISTS idx_source_assets_provider ON source_assets(source_provider);
CREATE INDEX IF NOT EXISTS idx_source_assets_thread_id ON source_assets(linked_thread_id);
)sql";

// Made by migration 005 alone, not by the base script. An edge from an object to itself is
// refused, but the same two objects may be joined repeatedly, even with the same relation. link_id
// is text without a foreign key, read together with link_type, so links can outlast what they
// name. datetime('now') gives whole seconds with a space before the time, unlike the strftime
// defaults elsewhere: rows of the same second tie, and the two forms should not be compared as
// text.
inline constexpr const char* kUol = R"sql(
CREATE TABLE IF NOT EXISTS uol_objects (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  format TEXT NOT NULL DEFAULT 'text',
  title TEXT,
  content TEXT,
  path_ref TEXT,
  blob_ref TEXT,
  content_hash TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  created_by TEXT,
  importance INTEGER NOT NULL DEFAULT 0,
  metadata_json TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS uol_edges (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  src_object_id INTEGER NOT NULL REFERENCES uol_objects(id) ON DELETE CASCADE,
  dst_object_id INTEGER NOT NULL REFERENCES uol_objects(id) ON DELETE CASCADE,
  relation TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  metadata_json TEXT NOT NULL DEFAULT '{}',
  CHECK (src_object_id <> dst_object_id)
);
CREATE TABLE IF NOT EXISTS uol_links (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  object_id INTEGER NOT NULL REFERENCES uol_objects(id) ON DELETE CASCADE,
  link_type TEXT NOT NULL,
  link_id TEXT NOT NULL,
  note TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  metadata_json TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS idx_uol_objects_type_created_at ON uol_objects(type, created_at);
CREATE INDEX IF NOT EXISTS idx_uol_objects_created_at ON uol_objects(created_at);
CREATE INDEX IF NOT EXISTS idx_uol_objects_created_by ON uol_objects(created_by);
CREATE INDEX IF NOT EXISTS idx_uol_edges_src ON uol_edges(src_object_id);
CREATE INDEX IF NOT EXISTS idx_uol_edges_dst ON uol_edges(dst_object_id);
CREATE INDEX IF NOT EXISTS idx_uol_edges_relation ON uol_edges(relation);
CREATE INDEX IF NOT EXISTS idx_uol_links_object ON uol_links(object_id);
CREATE INDEX IF NOT EXISTS idx_uol_links_type_id ON uol_links(link_type, link_id);
)sql";

// init_db runs this before the first migration, since has_migration reads the table; it cannot be
// created by a migration itself. A row means the migration is done, and removing the row makes it
// run again. The primary key is what lets INSERT OR IGNORE leave an existing row and its time
// untouched.
inline constexpr const char* kSchemaMigrations = R"sql(
CREATE TABLE IF NOT EXISTS schema_migrations (
  id TEXT PRIMARY KEY,
  applied_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
)sql";

// Run and memory tables.
inline constexpr const char* kRuns = R"sql(
CREATE TABLE IF NOT EXISTS runs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  project_id INTEGER REFERENCES projects(id),
  thread_id INTEGER REFERENCES threads(id),
  session_id INTEGER REFERENCES sessions(id),
  mode TEXT NOT NULL,
  provider TEXT,
  model TEXT,
  status TEXT NOT NULL,
  title TEXT,
  request_json TEXT,
  context_pack TEXT,
  retrieval_json TEXT,
  output_text TEXT,
  output_json TEXT,
  error_text TEXT,
  duration_ms INTEGER,
  tokens_in INTEGER,
  tokens_out INTEGER
);
)sql";

// Must follow kRuns, because an index on a missing table is an error. runs refers to projects,
// threads and sessions without an ON DELETE action, so with foreign keys on, none of these can be
// deleted while a run still points at it; the indexes on those columns spare that check a scan.
// Logs and sources go with their run. A message appears once per run in run_sources, and deleting
// it drops that row but leaves the run.
inline constexpr const char* kRunIndexesLogsSources = R"sql(
CREATE INDEX IF NOT EXISTS idx_runs_created_at ON runs(created_at);
CREATE INDEX IF NOT EXISTS idx_runs_thread_id ON runs(thread_id);
CREATE INDEX IF NOT EXISTS idx_runs_project_id ON runs(project_id);
CREATE INDEX IF NOT EXISTS idx_runs_session_id ON runs(session_id);
CREATE INDEX IF NOT EXISTS idx_runs_status ON runs(status);
CREATE TABLE IF NOT EXISTS run_logs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  level TEXT NOT NULL,
  message TEXT NOT NULL,
  data_json TEXT
);
CREATE INDEX IF NOT EXISTS idx_run_logs_run_id ON run_logs(run_id);
CREATE INDEX IF NOT EXISTS idx_run_logs_created_at ON run_logs(created_at);
CREATE TABLE IF NOT EXISTS run_sources (
  run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  message_id INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
  score REAL,
  rank INTEGER,
  PRIMARY KEY (run_id, message_id)
);
CREATE INDEX IF NOT EXISTS idx_run_sources_run_id ON run_sources(run_id);
)sql";

// run_group_items ties runs to groups. A run may be in several groups, but only once in each.
// Deleting a group removes its items and leaves the runs; deleting a run removes its items and can
// leave a group empty. provider, model and status are stored on the item itself, and no trigger
// here copies later changes from runs, so a writer that changes a run's status has to update the
// item too if both are to agree.
inline constexpr const char* kRunGroups = R"sql(
CREATE TABLE IF NOT EXISTS run_groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_type TEXT NOT NULL,
  prompt_snapshot TEXT,
  context_snapshot TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_run_groups_created_at ON run_groups(created_at);
CREATE INDEX IF NOT EXISTS idx_run_groups_group_type ON run_groups(group_type);
CREATE TABLE IF NOT EXISTS run_group_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  run_group_id INTEGER NOT NULL REFERENCES run_groups(id) ON DELETE CASCADE,
  run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  provider TEXT,
  model TEXT,
  status TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  UNIQUE(run_group_id, run_id)
);
CREATE INDEX IF NOT EXISTS idx_run_group_items_group_id ON run_group_items(run_group_id);
CREATE INDEX IF NOT EXISTS idx_run_group_items_run_id ON run_group_items(run_id);
)sql";

// A proposal starts as 'pending' and has no reviewed_at. It outlives the run it came from, whose
// deletion only clears source_run_id, while its actions are deleted with it. The CREATE already
// includes data_json, so in a new file migration 008 finds the column and does nothing; a file
// whose actions table is older keeps that table here and gets the column from 008. The status
// values are not checked by the schema, so a misspelt one is stored and then missed by queries on
// status.
inline constexpr const char* kMemoryProposals = R"sql(
CREATE TABLE IF NOT EXISTS memory_proposals (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  proposal_type TEXT NOT NULL,
  source_run_id INTEGER REFERENCES runs(id) ON DELETE SET NULL,
  target_scope TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  reviewed_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_memory_proposals_status ON memory_proposals(status);
CREATE INDEX IF NOT EXISTS idx_memory_proposals_type ON memory_proposals(proposal_type);
CREATE INDEX IF NOT EXISTS idx_memory_proposals_source_run_id ON memory_proposals(source_run_id);
CREATE TABLE IF NOT EXISTS memory_proposal_actions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  proposal_id INTEGER NOT NULL REFERENCES memory_proposals(id) ON DELETE CASCADE,
  action TEXT NOT NULL,
  actor TEXT,
  notes TEXT,
  data_json TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_memory_proposal_actions_proposal_id ON memory_proposal_actions(proposal_id);
)sql";

// scope and scope_id name the owner together, without a foreign key, so deleting a project or
// thread does not remove its items. scope_id may be NULL, and a query for such items needs IS
// NULL, as = does not match NULL. Nothing makes key unique within a scope: two items may share
// one, and writers that want a single value must look first. The updated_at default applies on
// insert only, so each update has to set it. expires_at is merely stored; readers have to compare
// it themselves.
inline constexpr const char* kSavedMemoryItems = R"sql(
CREATE TABLE IF NOT EXISTS saved_memory_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL,
  scope TEXT NOT NULL,
  scope_id INTEGER,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  confidence REAL,
  status TEXT NOT NULL DEFAULT 'active',
  source_kind TEXT NOT NULL DEFAULT 'manual',
  source_id INTEGER,
  tags TEXT,
  expires_at TEXT,
  pinned INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  last_confirmed_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_saved_memory_items_scope ON saved_memory_items(scope, scope_id);
CREATE INDEX IF NOT EXISTS idx_saved_memory_items_status ON saved_memory_items(status);
CREATE INDEX IF NOT EXISTS idx_saved_memory_items_type ON saved_memory_items(type);
CREATE INDEX IF NOT EXISTS idx_saved_memory_items_pinned ON saved_memory_items(pinned);
)sql";

// The history of one item, deleted together with it. To keep the decisions about a memory that is
// no longer wanted, its status must change rather than its row be deleted. Several decisions can
// fall in the same millisecond, so id is the surer order than created_at.
inline constexpr const char* kSavedMemoryDecisions = R"sql(
CREATE TABLE IF NOT EXISTS saved_memory_decisions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  item_id INTEGER NOT NULL REFERENCES saved_memory_items(id) ON DELETE CASCADE,
  action TEXT NOT NULL,
  summary TEXT NOT NULL,
  data_json TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_saved_memory_decisions_item_id ON saved_memory_decisions(item_id);
)sql";

// One vector per item and model: item 5 embedded with two models has two rows, and embedding it
// again with one of them must replace that row. Vectors of different models are not comparable, so
// a search has to filter by model. No trigger here reacts when an item's value changes, so the
// writer must renew the vector, and set updated_at when it overwrites a row.
inline constexpr const char* kSavedMemoryEmbeddings = R"sql(
CREATE TABLE IF NOT EXISTS saved_memory_embeddings (
  memory_id INTEGER NOT NULL REFERENCES saved_memory_items(id) ON DELETE CASCADE,
  embedding BLOB NOT NULL,
  model TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  PRIMARY KEY (memory_id, model)
);
)sql";

// An assessment outlives its memory, whose deletion sets memory_id to NULL, but not either of its
// runs. UNIQUE treats NULLs as different, so this cannot collide: if memories 4 and 9 were both
// judged on runs 10 and 11 and are then deleted, two rows (NULL, 10, 11) remain. The index returns
// the latest assessments of a memory first without a sort. Only migration 018 creates the table,
// which is one reason kForeignKeyIndexes runs after the migrations.
inline constexpr const char* kMemoryInfluenceAssessments = R"sql(
CREATE TABLE IF NOT EXISTS memory_influence_assessments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  memory_id INTEGER REFERENCES saved_memory_items(id) ON DELETE SET NULL,
  original_run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  ablation_run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  judgment TEXT NOT NULL,
  notes TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  UNIQUE(memory_id, original_run_id, ablation_run_id)
);
CREATE INDEX IF NOT EXISTS idx_memory_influence_assessments_memory_id
  ON memory_influence_assessments(memory_id, id DESC);
)sql";

// Training and evaluation tables.
inline constexpr const char* kTrainingDatasetState = R"sql(
CREATE TABLE IF NOT EXISTS training_dataset_state (
  state_key TEXT PRIMARY KEY,
  value_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE TABLE IF NOT EXISTS training_dataset_snapshots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  snapshot_id TEXT NOT NULL UNIQUE,
  content_hash TEXT NOT NULL,
  dataset_json TEXT NOT NULL,
  report_json TEXT NOT NULL,
  train_count INTEGER NOT NULL,
  eval_count INTEGER NOT NULL,
  excluded_count INTEGER NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_training_dataset_snapshots_created_at
  ON training_dataset_snapshots(created_at DESC);
)sql";

// Kept apart from kTrainingDatasetState because the table created there has no status column yet.
// Migration 013 adds the column and then runs this; put into the earlier script, the index would
// fail on an unknown column.
inline constexpr const char* kTrainingSnapshotStatusIndex =
    "CREATE INDEX IF NOT EXISTS idx_training_dataset_snapshots_status ON training_dataset_snapshots(status);";

// Refers to a snapshot by its text snapshot_id, which works because that column is UNIQUE, as
// SQLite requires of a parent key. experiment_id is unique for the same reason: events and gate
// reports point at it. The snapshot reference has no ON DELETE action, so with foreign keys on a
// snapshot cannot be deleted while an experiment uses it. Migration 014 therefore builds on the
// table from 012. A new row is 'planned', with manifest_json and result_json free to stay NULL
// until there is something to store.
inline constexpr const char* kTrainingExperiments = R"sql(
CREATE TABLE IF NOT EXISTS training_experiments (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  experiment_id TEXT NOT NULL UNIQUE,
  snapshot_id TEXT NOT NULL REFERENCES training_dataset_snapshots(snapshot_id),
  name TEXT NOT NULL,
  base_model TEXT NOT NULL,
  base_model_digest TEXT,
  recipe TEXT NOT NULL,
  parameters_json TEXT NOT NULL,
  target_profile TEXT NOT NULL DEFAULT 'portable',
  output_dir TEXT,
  runner_command TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'planned',
  manifest_json TEXT,
  result_json TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_training_experiments_snapshot_id ON training_experiments(snapshot_id);
CREATE INDEX IF NOT EXISTS idx_training_experiments_status ON training_experiments(status);
)sql";

// A label can have many versions but each number once: a label with versions 1 and 2 accepts 3 and
// refuses a second 2. content_hash is not unique, so two versions may hold the same cases. The
// cases are one JSON text, which is why a case_id elsewhere cannot be a foreign key. Gate reports
// refer to suite_version_id without an ON DELETE action, so a version that has a report cannot be
// deleted while foreign keys are on.
inline constexpr const char* kEvalSuiteVersions = R"sql(
CREATE TABLE IF NOT EXISTS eval_suite_versions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  suite_version_id TEXT NOT NULL UNIQUE,
  label TEXT NOT NULL,
  version INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  cases_json TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  UNIQUE(label, version)
);
CREATE INDEX IF NOT EXISTS idx_eval_suite_versions_created_at ON eval_suite_versions(created_at DESC);
)sql";

// Events are deleted with their experiment. Adding one does not change
// training_experiments.status, as no trigger links the two, so a writer that records a new status
// updates both. status may be NULL for an event that has none to report. With id DESC in the
// index, the latest events of an experiment are read straight from it, without sorting by
// created_at, where ties are possible.
inline constexpr const char* kTrainingExperimentEvents = R"sql(
CREATE TABLE IF NOT EXISTS training_experiment_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  experiment_id TEXT NOT NULL REFERENCES training_experiments(experiment_id) ON DELETE CASCADE,
  event_type TEXT NOT NULL,
  status TEXT,
  notes TEXT,
  data_json TEXT,
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_training_experiment_events_experiment_id
  ON training_experiment_events(experiment_id, id DESC);
)sql";

// A gate report needs a suite version, while the experiment is optional. Neither reference has an
// ON DELETE action, so with foreign keys on a report holds back the deletion of both. passed and
// decision are separate: a report can have passed and still be 'pending'. A correction candidate
// is unique per eval_result_id, so one result cannot be queued twice, and it is deleted with its
// run. It stores prompt and failed_response itself, so it can be read without the run. Both
// indexes end in id DESC to give the newest rows first.
inline constexpr const char* kQualityLoop = R"sql(
CREATE TABLE IF NOT EXISTS quality_gate_reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  report_id TEXT NOT NULL UNIQUE,
  suite_version_id TEXT NOT NULL REFERENCES eval_suite_versions(suite_version_id),
  experiment_id TEXT REFERENCES training_experiments(experiment_id),
  baseline_model TEXT NOT NULL,
  candidate_model TEXT NOT NULL,
  report_json TEXT NOT NULL,
  passed INTEGER NOT NULL,
  decision TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_quality_gate_reports_experiment_id
  ON quality_gate_reports(experiment_id, id DESC);
CREATE TABLE IF NOT EXISTS eval_correction_candidates (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  eval_result_id TEXT NOT NULL UNIQUE,
  case_id TEXT NOT NULL,
  run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  prompt TEXT NOT NULL,
  failed_response TEXT NOT NULL,
  suggested_response TEXT,
  notes TEXT,
  status TEXT NOT NULL DEFAULT 'pending',
  created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))
);
CREATE INDEX IF NOT EXISTS idx_eval_correction_candidates_status
  ON eval_correction_candidates(status, id DESC);
)sql";

// Copies every fragment of the earlier fragment table that has no annotation copy yet.
inline constexpr const char* kFragmentBackfill = R"sql(
INSERT INTO annotations (target_type, target_id, project_id, thread_id, title, note, tags, kind, created_at)
SELECT CASE WHEN f.message_id IS NOT NULL THEN 'message' ELSE 'thread' END,
       COALESCE(f.message_id, f.thread_id),
       f.project_id, f.thread_id, f.title, f.note, f.tags, 'fragment', f.created_at
FROM memory_fragments f
WHERE NOT EXISTS (
  SELECT 1 FROM annotations a
  WHERE a.kind = 'fragment'
    AND a.project_id = f.project_id
    AND a.thread_id = f.thread_id
    AND a.target_type = CASE WHEN f.message_id IS NOT NULL THEN 'message' ELSE 'thread' END
    AND a.target_id = COALESCE(f.message_id, f.thread_id)
    AND a.title = f.title
    AND a.created_at = f.created_at)
ORDER BY f.id;
)sql";

// Indexes on foreign-key child columns that the tables above leave unindexed: without them every
// cascading delete scans the child tables (a large project took seconds to delete).
inline constexpr const char* kForeignKeyIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_threads_project_id ON threads(project_id);
CREATE INDEX IF NOT EXISTS idx_sessions_thread_id ON sessions(thread_id);
CREATE INDEX IF NOT EXISTS idx_messages_session_id ON messages(session_id);
CREATE INDEX IF NOT EXISTS idx_project_message_refs_message_id ON project_message_refs(message_id);
CREATE INDEX IF NOT EXISTS idx_curation_items_group_id ON curation_items(group_id);
CREATE INDEX IF NOT EXISTS idx_memory_fragments_project_id ON memory_fragments(project_id);
CREATE INDEX IF NOT EXISTS idx_memory_fragments_thread_id ON memory_fragments(thread_id);
CREATE INDEX IF NOT EXISTS idx_memory_fragments_message_id ON memory_fragments(message_id);
CREATE INDEX IF NOT EXISTS idx_project_thread_sources_project_id ON project_thread_sources(project_id);
CREATE INDEX IF NOT EXISTS idx_project_thread_sources_source_project_id ON project_thread_sources(source_project_id);
CREATE INDEX IF NOT EXISTS idx_source_assets_message_id ON source_assets(linked_message_id);
CREATE INDEX IF NOT EXISTS idx_run_sources_message_id ON run_sources(message_id);
CREATE INDEX IF NOT EXISTS idx_memory_influence_assessments_original_run_id ON memory_influence_assessments(original_run_id);
CREATE INDEX IF NOT EXISTS idx_memory_influence_assessments_ablation_run_id ON memory_influence_assessments(ablation_run_id);
CREATE INDEX IF NOT EXISTS idx_quality_gate_reports_suite_version_id ON quality_gate_reports(suite_version_id);
CREATE INDEX IF NOT EXISTS idx_eval_correction_candidates_run_id ON eval_correction_candidates(run_id);
)sql";

// A project's thread list, newest first, read a page at a time from where the last one ended.
inline constexpr const char* kThreadListIndex = R"sql(
CREATE INDEX IF NOT EXISTS idx_threads_project_created ON threads(project_id, created_at, id);
)sql";

// What the full-text index must catch up on, written by triggers in the same transaction as the
// change, whoever makes it: edited and deleted messages ('u', 'd'), messages inserted below the
// highest id ever used ('i'; the rest are found by id), and threads, projects and sessions whose
// title, name or parent changed ('t', 'p', 's'). The index records how far it has read, so an index
// that missed a committed change (a crash in between, another process) knows it is behind.
inline constexpr const char* kFulltextChanges = R"sql(
CREATE TABLE IF NOT EXISTS fulltext_changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  item_id INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS fulltext_message_inserted AFTER INSERT ON messages
WHEN NEW.id <= COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'messages'), 0)
BEGIN INSERT INTO fulltext_changes (kind, item_id) VALUES ('i', NEW.id); END;
CREATE TRIGGER IF NOT EXISTS fulltext_message_updated AFTER UPDATE OF session_id, content, created_at ON messages
BEGIN INSERT INTO fulltext_changes (kind, item_id) VALUES ('u', OLD.id); END;
CREATE TRIGGER IF NOT EXISTS fulltext_message_deleted AFTER DELETE ON messages
BEGIN INSERT INTO fulltext_changes (kind, item_id) VALUES ('d', OLD.id); END;
CREATE TRIGGER IF NOT EXISTS fulltext_thread_changed AFTER UPDATE OF title, project_id ON threads
BEGIN INSERT INTO fulltext_changes (kind, item_id) VALUES ('t', OLD.id); END;
CREATE TRIGGER IF NOT EXISTS fulltext_project_renamed AFTER UPDATE OF name ON projects
BEGIN INSERT INTO fulltext_changes (kind, item_id) VALUES ('p', OLD.id); END;
CREATE TRIGGER IF NOT EXISTS fulltext_session_moved AFTER UPDATE OF thread_id ON sessions
BEGIN INSERT INTO fulltext_changes (kind, item_id) VALUES ('s', OLD.id); END;
)sql";

// Each thread's number of messages, kept by triggers in the same statement as the change, so that
// listing a large project need not count its messages again. The counts are first taken from the
// rows already there (without the foreign-key indexes, which are made after the migrations). A
// session's messages are taken off before it goes: the cascade deletes them once the session row
// is gone, when their own trigger no longer finds the thread. Writers that turn triggers off (the
// import) store the counts themselves.
inline constexpr const char* kThreadMessageCounts = R"sql(
UPDATE threads SET message_count = 0;
UPDATE threads SET message_count = c.n
FROM (SELECT s.thread_id AS thread_id, COUNT(*) AS n FROM messages m JOIN sessions s ON s.id = m.session_id
      GROUP BY s.thread_id) AS c
WHERE threads.id = c.thread_id;
CREATE TRIGGER IF NOT EXISTS thread_count_message_inserted AFTER INSERT ON messages
BEGIN UPDATE threads SET message_count = message_count + 1
      WHERE id = (SELECT thread_id FROM sessions WHERE id = NEW.session_id); END;
CREATE TRIGGER IF NOT EXISTS thread_count_message_deleted AFTER DELETE ON messages
BEGIN UPDATE threads SET message_count = message_count - 1
      WHERE id = (SELECT thread_id FROM sessions WHERE id = OLD.session_id); END;
CREATE TRIGGER IF NOT EXISTS thread_count_message_moved AFTER UPDATE OF session_id ON messages
WHEN OLD.session_id IS NOT NEW.session_id
BEGIN UPDATE threads SET message_count = message_count - 1
      WHERE id = (SELECT thread_id FROM sessions WHERE id = OLD.session_id);
      UPDATE threads SET message_count = message_count + 1
      WHERE id = (SELECT thread_id FROM sessions WHERE id = NEW.session_id); END;
CREATE TRIGGER IF NOT EXISTS thread_count_session_deleted BEFORE DELETE ON sessions
BEGIN UPDATE threads SET message_count = message_count - (SELECT COUNT(*) FROM messages WHERE session_id = OLD.id)
      WHERE id = OLD.thread_id; END;
CREATE TRIGGER IF NOT EXISTS thread_count_session_moved AFTER UPDATE OF thread_id ON sessions
WHEN OLD.thread_id IS NOT NEW.thread_id
BEGIN UPDATE threads SET message_count = message_count - (SELECT COUNT(*) FROM messages WHERE session_id = NEW.id)
      WHERE id = OLD.thread_id;
      UPDATE threads SET message_count = message_count + (SELECT COUNT(*) FROM messages WHERE session_id = NEW.id)
      WHERE id = NEW.thread_id; END;
)sql";

// The triggers of kThreadMessageCounts, by name.
inline constexpr std::array<std::string_view, 5> kMessageCountTriggers = {"thread_count_message_inserted",
                                                                          "thread_count_message_deleted",
                                                                          "thread_count_message_moved",
                                                                          "thread_count_session_deleted",
                                                                          "thread_count_session_moved"};

// The triggers of kFulltextChanges, by name.
inline constexpr std::array<std::string_view, 6> kFulltextTriggers = {
    "fulltext_message_inserted", "fulltext_message_updated", "fulltext_message_deleted",
    "fulltext_thread_changed",   "fulltext_project_renamed", "fulltext_session_moved"};

}  // namespace qm::storage::db::sql
