// The full rebuild: one pass of one statement over every message, one writer, one commit at the
// end. The new index is written under a temporary name inside a fresh directory and takes the
// real name only once committed; a failure removes the directory, so the index is then absent
// and the next search rebuilds it instead of trusting a partial one.
#include <sqlite3.h>

#include "storage/index/fts5.h"
#include "storage/index/index.h"
#include "storage/index/index_file.h"
#include "storage/index/term_stats.h"

namespace qm::storage::index {
namespace {

namespace fs = std::filesystem;

// The column order is a contract with kColumnNames, the type checks and the reads by number in
// write_index. The inner joins leave out a message whose session, thread or project row is absent.
constexpr const char* kMessagesSql = R"sql(
SELECT m.id AS message_id, t.id AS thread_id, p.id AS project_id, p.name AS project_name,
       t.title AS thread_title, m.content AS content, m.created_at AS created_at
FROM messages m
JOIN sessions s ON m.session_id = s.id
JOIN threads t ON s.thread_id = t.id
JOIN projects p ON t.project_id = p.id
ORDER BY m.id ASC)sql";

// Parameters 1 to 8 mean the same here as in kInsertDocSql, which lets one loop bind both
// statements.
constexpr const char* kInsertStoredSql =
    "INSERT INTO stored (message_id, thread_id, project_id, project_name, thread_title, content, created_at, scope) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The message id is bound once and used twice, as rowid and as message_id, so a match's rowid is
// directly the key for looking up the stored row.
constexpr const char* kInsertDocSql =
    "INSERT INTO docs (rowid, message_id, thread_id, project_id, project_name, thread_title, content, created_at, "
    "scope) VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

// The writer stays well within its budget of 50,000,000 bytes: the engine's defaults (1 MB of
// pending terms, 2 MB of page cache; larger buffers measured slower) and a few queued batches of
// documents for the term statistics.
constexpr const char* kWriterSql = "BEGIN;";

// Nothing can read the file before it is renamed, and a crash leaves only the temporary name, so
// the build needs no journal.
constexpr const char* kBuildPragmasSql =
    "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;";

// Indexed by the result column of kMessagesSql, for error texts.
constexpr const char* kColumnNames[] = {"message_id", "thread_id",  "project_id", "project_name",
                                        "thread_title", "content", "created_at"};

// Has to pass before anything is deleted, since the rebuild removes dir with all it contains. A
// dir that does not exist yet passes.
Status check_index_path(const fs::path& db_path, const fs::path& dir) {
  std::error_code ec;
  const bool same_path = fs::absolute(db_path, ec).lexically_normal() == fs::absolute(dir, ec).lexically_normal();
  // A capsule named "notes.idx" maps to itself as index directory, and removing that would delete
  // the capsule. The comparison of normalized names works without touching the files; equivalent
  // also catches two names for one file, and its false on an error, such as a missing dir, lets
  // the check go on.
  if (same_path || fs::equivalent(db_path, dir, ec)) {
    return err("Refusing to rebuild the index: the capsule database " + db_path.string() +
               " has the name of its own index directory; rename the capsule file so that it does not end in "
               "\".idx\"");
  }
  // symlink_status does not follow links, so a symbolic link at this path is refused as well, even
  // one that points to a directory.
  auto st = fs::symlink_status(dir, ec);
  if (fs::exists(st) && !fs::is_directory(st)) {
    return err("Failed to remove existing index dir: " + dir.string() + " is not a directory");
  }
  return {};
}

Error row_error(int column, const char* expected, int type) {
  const char* found = type == SQLITE_NULL      ? "null"
                      : type == SQLITE_INTEGER ? "an integer"
                      : type == SQLITE_FLOAT   ? "a real"
                      : type == SQLITE_BLOB    ? "a blob"
                                               : "text";
  return err(std::string("Row error: column ") + kColumnNames[column] + " holds " + found + " where " + expected +
             " is expected");
}

// The view points into SQLite's buffer for the current row and ends with the next step or reset of
// stmt. The text is fetched before its size because the byte count then refers to the UTF-8 form.
std::string_view column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text has to stay unchanged
// until the statement has been stepped.
void bind_static(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Writes the whole index into `building`; every handle is closed when it returns.
Status write_index(const fs::path& db_path, const fs::path& building) {
  auto created = [&]() -> Result<sqlite::Connection> {
    QM_TRY(sqlite::Connection index, sqlite::Connection::open_with_flags(
                                         building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX));
    QM_CHECK(index.exec(kBuildPragmasSql));
    QM_CHECK(create_index_schema(index));
    return index;
  }();
  if (!created.ok()) return err("Failed to create " + std::string(kEngineName) + " index: " + created.error());
  sqlite::Connection index = std::move(created).value();

  auto writer = [&]() -> Result<std::pair<sqlite::Statement, sqlite::Statement>> {
    // Opens the transaction that takes in the inserts, the term statistics and the metadata, up to
    // the COMMIT at the end.
    QM_CHECK(index.exec(kWriterSql));
    QM_TRY(sqlite::Statement stored, index.prepare(kInsertStoredSql));
    QM_TRY(sqlite::Statement indexed, index.prepare(kInsertDocSql));
    return std::pair(std::move(stored), std::move(indexed));
  }();
  if (!writer.ok()) return err("Failed to create index writer: " + writer.error());
  auto [store, insert] = std::move(writer).value();
  auto tokenizer = Tokenizer::create();
  if (!tokenizer.ok()) return err("Failed to create index writer: " + tokenizer.error());
  TermStatsBuilder stats(std::move(tokenizer).value());

  QM_TRY(sqlite::Connection source, sqlite::Connection::open(db_path));
  auto prepared = source.prepare(kMessagesSql);
  if (!prepared.ok()) return err("Failed to prepare messages query: " + prepared.error());
  sqlite3_stmt* rows = prepared->raw();
  sqlite3_stmt* keep = store.raw();
  sqlite3_stmt* add = insert.raw();

  // first only picks the wording: a failure before any row came means the query itself could not
  // run, a later one means a row could not be read.
  for (bool first = true;; first = false) {
    int rc = sqlite3_step(rows);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      return err((first ? "Failed to iterate messages: " : "Row error: ") + std::string(sqlite3_errmsg(source.raw())));
    }
    // SQLite columns can hold values of other types than declared, and the reads below would
    // convert them silently. One wrong value ends the whole rebuild: a null title in column 4
    // gives "Row error: column thread_title holds null where text is expected".
    for (int c = 0; c < 7; ++c) {
      const int type = sqlite3_column_type(rows, c);
      if (c < 3 && type != SQLITE_INTEGER) return row_error(c, "an integer", type);
      if (c >= 3 && type != SQLITE_TEXT) return row_error(c, "text", type);
    }
    const int64_t message_id = sqlite3_column_int64(rows, 0);
    const int64_t thread_id = sqlite3_column_int64(rows, 1);
    const int64_t project_id = sqlite3_column_int64(rows, 2);
    const std::string_view project_name = column_text(rows, 3);
    const std::string_view thread_title = column_text(rows, 4);
    const std::string_view content = column_text(rows, 5);
    const std::string_view created_at = column_text(rows, 6);
    // One token for the project and one for the thread, separated by a space. The search builds
    // its filter with the same scope_token and the same 'p' and 't', so both sides have to change
    // together. The string lives to the end of this iteration, as the static binding needs.
    const std::string scope = scope_token('p', project_id) + " " + scope_token('t', thread_id);

    // Both statements finish with the row before the source statement steps on, which is what
    // keeps the statically bound views valid.
    for (sqlite3_stmt* stmt : {keep, add}) {
      sqlite3_bind_int64(stmt, 1, message_id);
      sqlite3_bind_int64(stmt, 2, thread_id);
      sqlite3_bind_int64(stmt, 3, project_id);
      bind_static(stmt, 4, project_name);
      bind_static(stmt, 5, thread_title);
      bind_static(stmt, 6, content);
      bind_static(stmt, 7, created_at);
      bind_static(stmt, 8, scope);
      rc = sqlite3_step(stmt);
      // The step's result is already in rc, so resetting first loses nothing, and the statement is
      // ready for the next row.
      sqlite3_reset(stmt);
      if (rc != SQLITE_DONE) return err("Failed to add document: " + index.last_error());
    }
    // Takes the views while they still point at the current source row.
    stats.add(message_id, project_id, thread_id, project_name, thread_title, content);
  }

  auto committed = [&]() -> Status {
    // The statistics come first because they yield the document table, whose count and token total
    // go into the metadata. COMMIT is last, so an error in any of these steps leaves the
    // transaction uncommitted.
    QM_TRY(DocTable docs, stats.write(index));
    IndexMeta meta;
    meta.doc_count = static_cast<int64_t>(docs.message_ids.size());
    meta.token_count = docs.total_tokens;
    meta.source = source_identity(db_path);
    QM_CHECK(write_meta(index, meta, docs));
    QM_CHECK(index.exec("COMMIT"));
    return {};
  }();
  if (!committed.ok()) return err("Failed to commit index: " + committed.error());
  return {};
}

Status build_index(const fs::path& db_path, const fs::path& dir) {
  const fs::path building = dir / kBuildingFileName;
  QM_CHECK(write_index(db_path, building));
  std::error_code ec;
  // The rename stays inside one directory and comes after write_index has closed its handles;
  // until then no file has the name that readers open.
  fs::rename(building, dir / kIndexFileName, ec);
  if (ec) return err("Failed to commit index: " + ec.message());
  return {};
}

}  // namespace

// "data/notes.db" gives "data/notes.idx", and a name without extension gets one: "notes" gives
// "notes.idx".
fs::path index_dir_for(const fs::path& db_path) {
  fs::path dir = db_path;
  dir.replace_extension("idx");
  return dir;
}

// The old index is gone before the new one is built, so a failed build leaves no index rather than
// the previous one.
Status rebuild_index_for_capsule(const fs::path& db_path) {
  const fs::path dir = index_dir_for(db_path);
  QM_CHECK(check_index_path(db_path, dir));
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return err("Failed to remove existing index dir: " + ec.message());
  fs::create_directories(dir, ec);
  if (ec) return err("Failed to create index dir: " + ec.message());
  Status built = build_index(db_path, dir);
  // An error of this cleanup is dropped, so the caller gets the reason the build failed.
  if (!built.ok()) fs::remove_all(dir, ec);
  return built;
}

}  // namespace qm::storage::index
