/*
 * Answers what the index asks of the capsule database's history, with each query run on the
 * connection the caller passes. A state read gives two sequence positions; the log entries between
 * an old and a new position then say what changed, and from them the message count is moved on
 * without a full count. Reads that must agree with each other need one transaction opened by the
 * caller, as none is opened here.
 */
#include "storage/index/upkeep/source_changes.h"

namespace qm::storage::index {
namespace {

// The log table and its six triggers.
constexpr const char* kTrackedSql = R"sql(
SELECT COUNT(*) FROM sqlite_master WHERE name IN ('fulltext_changes', 'fulltext_message_inserted',
  'fulltext_message_updated', 'fulltext_message_deleted', 'fulltext_thread_changed', 'fulltext_project_renamed',
  'fulltext_session_moved'))sql";
constexpr int64_t kTrackingObjects = 7;

// SQLite has no sqlite_sequence row for a table before its first insert, hence the zeros.
constexpr const char* kSequencesSql = R"sql(
SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'messages'), 0),
       COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'fulltext_changes'), 0))sql";

constexpr const char* kChangesSql =
    "SELECT seq, kind, item_id FROM fulltext_changes WHERE seq > ?1 AND seq <= ?2 ORDER BY seq";
constexpr const char* kClearSql = "DELETE FROM fulltext_changes WHERE seq <= ?1";
constexpr const char* kCountAboveSql = "SELECT COUNT(*) FROM messages WHERE id > ?1";
constexpr const char* kCountSql = "SELECT COUNT(*) FROM messages";
constexpr const char* kAnySql = "SELECT EXISTS (SELECT 1 FROM messages)";
constexpr const char* kOldestSql = "SELECT MIN(seq) FROM fulltext_changes";

int64_t first_int(const sqlite::Statement& s) { return s.get_int64(0); }

}  // namespace

Result<SourceState> read_source_state(sqlite::Connection& db) {
  SourceState state;
  QM_TRY(int64_t objects, db.query_one(kTrackedSql, first_int));
  // A partial set of triggers would leave changes unlogged, so anything but all seven objects
  // counts as untracked.
  if (objects != kTrackingObjects) return state;
  state.tracked = true;
  QM_TRY(auto seqs, db.query_one(kSequencesSql, [](const sqlite::Statement& s) {
    return std::pair<int64_t, int64_t>(s.get_int64(0), s.get_int64(1));
  }));
  state.messages_seq = seqs.first;
  state.changes_seq = seqs.second;
  return state;
}

// From 10 to 14 exactly four entries must come back; three mean one was cleared, and the caller
// gets nothing rather than a partial list.
Result<std::optional<std::vector<SourceChange>>> read_changes(sqlite::Connection& db, int64_t after, int64_t upto) {
  QM_TRY(auto changes, db.query(
                           kChangesSql,
                           [](const sqlite::Statement& s) {
                             const std::string kind = s.get_text(1);
                             return SourceChange{s.get_int64(0), kind.size() == 1 ? kind[0] : '?', s.get_int64(2)};
                           },
                           after, upto));
  // The sequence has no gaps (a rolled-back entry gives its number back), so a missing entry was
  // cleared by an index further ahead than this one.
  if (upto < after || changes.size() != static_cast<size_t>(upto - after))
    return std::optional<std::vector<SourceChange>>();
  for (const auto& c : changes) {
    if (c.kind == '?') return std::optional<std::vector<SourceChange>>();
  }
  return std::optional<std::vector<SourceChange>>(std::move(changes));
}

// Deleting entries leaves the number in sqlite_sequence, so positions stay comparable after
// clearing.
Status clear_changes(sqlite::Connection& db, int64_t upto) {
  QM_CHECK(db.execute(kClearSql, upto));
  return {};
}

Result<int64_t> message_count_change(sqlite::Connection& db, const SourceState& then,
                                     const std::vector<SourceChange>& changes) {
  QM_TRY(int64_t change, db.query_one(kCountAboveSql, first_int, then.messages_seq));
  for (const auto& c : changes) {
    // The query above already counted these rows. With an old highest id of 100, three rows above
    // it and a logged delete of 40, the change is 3 - 1 = 2.
    if (c.item_id > then.messages_seq) continue;
    if (c.kind == 'i') ++change;
    else if (c.kind == 'd') --change;
  }
  return change;
}

Result<std::optional<int64_t>> oldest_change(sqlite::Connection& db) {
  // MIN over an empty table still yields one row, holding NULL, which becomes the empty optional.
  return db.query_one(kOldestSql, [](const sqlite::Statement& s) { return s.get_optional_int64(0); });
}

Result<int64_t> count_messages(sqlite::Connection& db) { return db.query_one(kCountSql, first_int); }

Result<bool> holds_messages(sqlite::Connection& db) {
  return db.query_one(kAnySql, [](const sqlite::Statement& s) { return s.get_int64(0) != 0; });
}

}  // namespace qm::storage::index
