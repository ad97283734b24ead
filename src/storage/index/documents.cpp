/*
 * Checks and copies document rows read from SQLite, and keeps the stored table in step with them
 * through three prepared statements. A row starts as views over a statement's current result row,
 * and has to be turned into an owning copy if it must outlast that row. Storing binds the caller's
 * text without copying it, then resets the statement for the next document. Removing reads the old
 * row first and hands it back, so the caller still has the text that was stored.
 */
#include "storage/index/documents.h"

#include "storage/index/message_text.h"
#include "storage/index/term_stats.h"

namespace qm::storage::index {
namespace {

constexpr const char* kStoreSql =
    "INSERT INTO stored (message_id, thread_id, project_id, project_name, thread_title, content, created_at, scope) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kReadSql =
    "SELECT message_id, thread_id, project_id, project_name, thread_title, content, created_at, scope FROM stored "
    "WHERE message_id = ?1";
constexpr const char* kUnstoreSql = "DELETE FROM stored WHERE message_id = ?1";

// In result column order: row_error indexes this by column number, so it must match the order
// view_document_row expects.
constexpr const char* kColumnNames[] = {"message_id",   "thread_id", "project_id", "project_name",
                                        "thread_title", "content",   "created_at"};

// A null in column 5, for example, gives "Row error: column content holds null where text is
// expected".
Error row_error(int column, const char* expected, int type) {
  const char* found = type == SQLITE_NULL      ? "null"
                      : type == SQLITE_INTEGER ? "an integer"
                      : type == SQLITE_FLOAT   ? "a real"
                      : type == SQLITE_BLOB    ? "a blob"
                                               : "text";
  return err(std::string("Row error: column ") + kColumnNames[column] + " holds " + found + " where " + expected +
             " is expected");
}

std::string_view column_text(sqlite3_stmt* stmt, int column) {
  // The text is fetched before its byte count because this call may convert the value, which would
  // change the count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

// SQLite keeps only the pointer, so the text must stay alive until the statement has run and its
// bindings are cleared.
void bind_static(sqlite3_stmt* stmt, int index, std::string_view text) {
  sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// Binds the seven values and the scope as ?1 to ?8 and runs the statement once.
int write_row(sqlite3_stmt* stmt, const DocumentRow& doc, std::string_view scope) {
  sqlite3_bind_int64(stmt, 1, doc.message_id);
  sqlite3_bind_int64(stmt, 2, doc.thread_id);
  sqlite3_bind_int64(stmt, 3, doc.project_id);
  bind_static(stmt, 4, doc.project_name);
  bind_static(stmt, 5, doc.thread_title);
  bind_static(stmt, 6, doc.content);
  bind_static(stmt, 7, doc.created_at);
  bind_static(stmt, 8, scope);
  // The step's result is kept because the two calls after it return codes of their own; clearing
  // drops the pointers to the caller's text.
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return rc;
}

std::string scope_of(const DocumentRow& doc) {
  return scope_token('p', doc.project_id) + " " + scope_token('t', doc.thread_id);
}

}  // namespace

Result<DocumentRow> view_document_row(sqlite3_stmt* rows) {
  for (int c = 0; c < 7; ++c) {
    // The type is read before any text is fetched, since a conversion would leave it undefined.
    const int type = sqlite3_column_type(rows, c);
    if (c < 3 && type != SQLITE_INTEGER) return row_error(c, "an integer", type);
    if (c >= 3 && type != SQLITE_TEXT) return row_error(c, "text", type);
  }
  // Every path into the index reads its documents here, so a rebuild and the upkeep after a change
  // hold the same text for a message.
  return DocumentRow{sqlite3_column_int64(rows, 0), sqlite3_column_int64(rows, 1), sqlite3_column_int64(rows, 2),
                     column_text(rows, 3),          column_text(rows, 4),          indexed_text(column_text(rows, 5)),
                     column_text(rows, 6)};
}

OwnedDocument own(const DocumentRow& row) {
  return {row.message_id,
          row.thread_id,
          row.project_id,
          std::string(row.project_name),
          std::string(row.thread_title),
          std::string(row.content),
          std::string(row.created_at)};
}

Result<DocumentWriter> DocumentWriter::prepare(sqlite::Connection& index) {
  DocumentWriter w;
  QM_TRY(w.store_, index.prepare(kStoreSql));
  QM_TRY(w.read_, index.prepare(kReadSql));
  QM_TRY(w.unstore_, index.prepare(kUnstoreSql));
  return w;
}

Status DocumentWriter::add(const DocumentRow& doc) {
  // The temporary scope string lives to the end of this full expression, which covers the whole of
  // write_row.
  if (write_row(store_.raw(), doc, scope_of(doc)) != SQLITE_DONE) {
    return err(sqlite3_errmsg(sqlite3_db_handle(store_.raw())));
  }
  return {};
}

Result<std::optional<OwnedDocument>> DocumentWriter::remove(int64_t message_id) {
  read_.bind(1, message_id);
  auto row = read_.step();
  // With no such message nothing is deleted and the result is an empty optional, not an error.
  if (!row.ok() || !*row) {
    (void)read_.reset();
    if (!row.ok()) return std::move(row).take_error();
    return std::optional<OwnedDocument>();
  }
  // A stored id that is not an integer becomes 0 instead of failing the removal.
  auto integer = [&](int c) { return read_.column_type(c) == SQLITE_INTEGER ? read_.get_int64(c) : 0; };
  OwnedDocument old{integer(0),        integer(1),        integer(2),       read_.get_text(3),
                    read_.get_text(4), read_.get_text(5), read_.get_text(6)};
  // The values are already copied into old, so the read can end before the delete starts.
  QM_CHECK(read_.reset());
  unstore_.bind(1, message_id);
  QM_TRY(bool more, unstore_.step());
  (void)more;
  QM_CHECK(unstore_.reset());
  return std::optional<OwnedDocument>(std::move(old));
}

}  // namespace qm::storage::index
