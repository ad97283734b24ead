/*
 * Keeps JSON documents in the training_dataset_state table, one row per state key. Input is
 * validated before a connection is opened, so a rejected key or document never reaches the
 * database. Each call opens its own connection, and a save ends by reading the row through the
 * same query and mapper as a plain read.
 */
#include "storage/training/state.h"

#include "storage/row_reader.h"
#include "storage/sqlite.h"
#include "storage/training/conventions.h"

namespace qm::storage::training {
namespace {

constexpr const char* kSelectState =
    "SELECT state_key, value_json, updated_at FROM training_dataset_state WHERE state_key = ?1";
// ON CONFLICT relies on state_key being unique: a second save of a key replaces its value and time
// and adds no row.
constexpr const char* kUpsertState =
    "INSERT INTO training_dataset_state (state_key, value_json, updated_at) "
    "VALUES (?1, ?2, " QM_SQL_NOW
    ") "
    "ON CONFLICT(state_key) DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at";

constexpr auto map_state = sqlite::read_row<TrainingStateRow>;

}  // namespace

Result<std::optional<TrainingStateRow>> get_training_state(const std::filesystem::path& db_path,
                                                           std::string state_key) {
  QM_CHECK(validate_state_key(state_key));
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return conn.query_optional(kSelectState, map_state, state_key);
}

Result<TrainingStateRow> save_training_state(const std::filesystem::path& db_path, SaveTrainingStateRequest req) {
  QM_CHECK(validate_state_key(req.state_key));
  QM_CHECK(validate_json("training state JSON", req.value_json));
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  QM_CHECK(conn.execute(kUpsertState, req.state_key, req.value_json));
  // updated_at is set inside the SQL, so only a read can return the stored time.
  QM_TRY(auto row, conn.query_optional(kSelectState, map_state, req.state_key));
  if (!row) return err("Training state was saved but could not be reloaded");
  return std::move(*row);
}

}  // namespace qm::storage::training
