/*
 * Checks documents as they come from a query, writes them to the table `stored`, and reads or
 * deletes them there by message id. Rows are first seen as views into a statement, and become
 * owned strings where they must outlive it. A writer adds a document together with its scope text,
 * and removing one reads it back before the delete so the caller gets what was stored. The
 * statements are prepared once and reused, so they are reset between uses.
 */
#include "storage/index/file/documents.h"

#include <algorithm>

#include "storage/index/postings/term_stats.h"
#include "storage/index/text/message_text.h"

namespace qm::storage::index {
namespace {

// The stored columns in schema order; every statement on `stored` names them from here.
#define QM_STORED_COLUMNS "message_id, thread_id, project_id, project_name, thread_title, content, created_at"
// The scope is written as ?8 but stays out of the shared column list, so no read returns it.
constexpr const char* kStoreSql =
    "INSERT INTO stored (" QM_STORED_COLUMNS ", scope) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kReadSql = "SELECT " QM_STORED_COLUMNS " FROM stored WHERE message_id = ?1";
#undef QM_STORED_COLUMNS
// A thread's title and a project's name, read for each thread and project: their content stays unread.
constexpr const char* kNamesSql = "SELECT project_name, thread_title FROM stored WHERE message_id = ?1";
constexpr const char* kUnstoreSql = "DELETE FROM stored WHERE message_id = ?1";

constexpr const char* kColumnNames[] = {"message_id",   "thread_id", "project_id", "project_name",
                                        "thread_title", "content",   "created_at"};

// `column` indexes kColumnNames, so it must be 0 to 6. A NULL in column 5 gives "Row error: column
// content holds null where text is expected".
Error row_error(int column, const char* expected, int type) {
  const char* found = type == SQLITE_NULL      ? "null"
                      : type == SQLITE_INTEGER ? "an integer"
                      : type == SQLITE_FLOAT   ? "a real"
                      : type == SQLITE_BLOB    ? "a blob"
                                               : "text";
  return err(std::string("Row error: column ") + kColumnNames[column] + " holds " + found + " where " + expected +
             " is expected");
}

// The text is asked for before its size, so the byte count is that of the UTF-8 form. The view
// ends with the statement's next step or reset.
std::string_view column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

// SQLITE_STATIC makes the engine keep the pointer without a copy, so the text must stay alive
// until the statement has run.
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
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  // Drops the pointers to the caller's texts, which need not live past this call.
  sqlite3_clear_bindings(stmt);
  return rc;
}

std::string scope_of(const DocumentRow& doc) {
  return scope_token('p', doc.project_id) + " " + scope_token('t', doc.thread_id);
}

}  // namespace

Result<DocumentRow> view_document_row(sqlite3_stmt* rows) {
  // Types are checked before any value is read, because reading a value as text can convert it and
  // leave its type undefined.
  for (int c = 0; c < 7; ++c) {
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

Result<StoredDocuments> StoredDocuments::prepare(sqlite::Connection& index) {
  StoredDocuments s;
  QM_TRY(s.read_, index.prepare(kReadSql));
  QM_TRY(s.names_, index.prepare(kNamesSql));
  return s;
}

Result<std::optional<OwnedDocument>> StoredDocuments::read(int64_t message_id) {
  read_.bind(1, message_id);
  auto row = read_.step();
  // Both the failed and the empty read reset the statement, so the next call can bind again.
  if (!row.ok() || !*row) {
    (void)read_.reset();
    if (!row.ok()) return std::move(row).take_error();
    return std::optional<OwnedDocument>();
  }
  // The type test keeps the engine from converting: a real 2.5 would otherwise read as 2, where
  // this gives 0.
  auto integer = [&](int c) { return read_.column_type(c) == SQLITE_INTEGER ? read_.get_int64(c) : 0; };
  auto text = [&](int c) { return read_.column_type(c) == SQLITE_TEXT ? read_.get_text(c) : std::string(); };
  // The strings are copied here, before the reset ends the row they come from.
  OwnedDocument doc{integer(0), integer(1), integer(2), text(3), text(4), text(5), text(6)};
  QM_CHECK(read_.reset());
  return std::optional<OwnedDocument>(std::move(doc));
}

Result<std::pair<std::string, std::string>> StoredDocuments::names(int64_t message_id) {
  names_.bind(1, message_id);
  QM_TRY(bool found, names_.step());
  // `found` is tested first, so no column is touched when there is no row.
  auto text = [&](int c) { return found && names_.column_type(c) == SQLITE_TEXT ? names_.get_text(c) : std::string(); };
  std::pair<std::string, std::string> names{text(0), text(1)};
  QM_CHECK(names_.reset());
  return names;
}

// The table `stored` must exist by now, since preparing a statement resolves its tables and
// columns.
Result<DocumentWriter> DocumentWriter::prepare(sqlite::Connection& index) {
  DocumentWriter w;
  QM_TRY(w.store_, index.prepare(kStoreSql));
  QM_TRY(w.unstore_, index.prepare(kUnstoreSql));
  QM_TRY(w.stored_, StoredDocuments::prepare(index));
  return w;
}

Status DocumentWriter::add(const DocumentRow& doc) {
  // The scope string is a temporary that lives until this whole condition is evaluated, long
  // enough for its static binding. `message_id` is the primary key, so adding a message already
  // stored fails: remove the old document first.
  if (write_row(store_.raw(), doc, scope_of(doc)) != SQLITE_DONE) {
    return err(sqlite3_errmsg(sqlite3_db_handle(store_.raw())));
  }
  return {};
}

Result<std::optional<OwnedDocument>> DocumentWriter::remove(int64_t message_id) {
  QM_TRY(std::optional<OwnedDocument> old, stored_.read(message_id));
  // Nothing stored means nothing to delete, and the empty result tells the caller so.
  if (!old) return old;
  unstore_.bind(1, message_id);
  QM_TRY(bool more, unstore_.step());
  (void)more;
  QM_CHECK(unstore_.reset());
  return old;
}

Result<IndexFields> get_fields(sqlite::Connection& index) {
  // Each row of table_info describes one column: its number is in field 0 and its name in field 1.
  QM_TRY(auto columns, index.query("PRAGMA table_info(stored)", [](const sqlite::Statement& s) {
    return std::pair<std::string, int>(s.get_text(1), static_cast<int>(s.get_int64(0)));
  }));
  IndexFields fields{};
  // `slots` and `names` run in parallel, so entry i of one must match entry i of the other.
  int* slots[] = {&fields.message_id,   &fields.thread_id, &fields.project_id, &fields.project_name,
                  &fields.thread_title, &fields.content,   &fields.created_at};
  const char* names[] = {"message_id",   "thread_id", "project_id", "project_name",
                         "thread_title", "content",   "created_at"};
  for (size_t i = 0; i < 7; ++i) {
    // Looked up by name, so the numbers follow the table's real layout: with the columns declared
    // from `message_id` on, `content` gets 5.
    auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.first == names[i]; });
    if (it == columns.end()) return err(std::string("the index has no field `") + names[i] + "`");
    *slots[i] = it->second;
  }
  return fields;
}

}  // namespace qm::storage::index
