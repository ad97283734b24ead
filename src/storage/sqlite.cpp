/*
 * Wraps SQLite's C handles in move-only owners and turns its result codes into Result and Status
 * values. A connection prepares a statement; its bindings return nothing and note their first
 * failure, which step() reports before SQLite runs the statement. The column getters read the row
 * that the last successful step() left current. SqlFilter builds clause text and a value list in
 * matching order, ready for bind_values.
 */
#include "storage/sqlite.h"

namespace qm::sqlite {
namespace {

// The connection's last error, with the code of the failures callers branch on.
Error error_of(sqlite3* db) {
  // The extended code tells a duplicate key from other constraint failures, such as a foreign key
  // one; the plain code is the same for both. Read it before another call on this connection
  // replaces the error.
  const int code = sqlite3_extended_errcode(db);
  const bool taken = code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
  return err(sqlite3_errmsg(db), taken ? ErrorCode::already_exists : ErrorCode::unspecified);
}

}  // namespace

std::string SqlFilter::where_clause() const {
  std::string out;
  for (size_t i = 0; i < fragments_.size(); ++i) {
    out += i == 0 ? " WHERE " : " AND ";
    out += fragments_[i];
  }
  return out;
}

std::vector<Value> SqlFilter::values_then(std::initializer_list<Value> more) const {
  // Order decides the position: with two condition values and a limit and offset in `more`,
  // bind_values puts the page at 3 and 4.
  std::vector<Value> out = values_;
  out.insert(out.end(), more);
  return out;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    // The source is left with a null handle, so the statement is finalized once, by its new owner.
    // A noted binding failure moves with it.
    stmt_ = std::exchange(other.stmt_, nullptr);
    bind_error_ = std::exchange(other.bind_error_, std::nullopt);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::note_bind(int rc, int index, size_t bytes) {
  // The first failure is kept, so a later binding, good or bad, cannot hide it before step()
  // reports it.
  if (rc == SQLITE_OK || bind_error_) return;
  if (rc == SQLITE_TOOBIG) {
    // A new limit of -1 changes nothing and just returns the current one.
    const int limit = sqlite3_limit(sqlite3_db_handle(stmt_), SQLITE_LIMIT_LENGTH, -1);
    bind_error_ = "A value of " + std::to_string(bytes) + " bytes is too large to store (at most " +
                  std::to_string(limit) + " bytes)";
  } else {
    bind_error_ = "Failed to bind value " + std::to_string(index) + ": " + sqlite3_errstr(rc);
  }
}

void Statement::bind(int index, std::nullopt_t) { note_bind(sqlite3_bind_null(stmt_, index), index, 0); }
void Statement::bind(int index, int64_t value) { note_bind(sqlite3_bind_int64(stmt_, index, value), index, 8); }
void Statement::bind(int index, double value) { note_bind(sqlite3_bind_double(stmt_, index, value), index, 8); }
void Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may be
  // gone by the time of step().
  note_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index,
            value.size());
}
void Statement::bind_borrowed(int index, std::string_view value) {
  note_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8), index,
            value.size());
}
void Statement::bind_blob(int index, std::string_view bytes) {
  note_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), index, bytes.size());
}

void Statement::bind_values(const std::vector<Value>& values) {
  int index = 1;
  // A null value also takes up a position, so the values after it keep theirs.
  for (const auto& value : values) std::visit([&](const auto& v) { bind(index++, v); }, value);
}

Result<bool> Statement::step() {
  // Without this check the parameter would stay NULL after a failed binding, and the statement
  // could run and store that.
  if (bind_error_) return err(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return error_of(sqlite3_db_handle(stmt_));
}

Status Statement::reset() {
  bind_error_.reset();
  // sqlite3_reset repeats the error of the last step, which step() has already returned, so its
  // code is dropped. It keeps the bindings, hence the separate clearing.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return {};
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int64_t Statement::get_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::get_double(int column) const { return sqlite3_column_double(stmt_, column); }
std::string Statement::get_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  // The size is asked for after the text, so it counts the UTF-8 bytes of that form; passing it
  // keeps any embedded zero bytes.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}
std::string Statement::get_blob(int column) const {
  const void* blob = sqlite3_column_blob(stmt_, column);
  // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back as
  // an empty string; is_null tells them apart.
  if (!blob) return {};
  return std::string(static_cast<const char*>(blob), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}
std::optional<int64_t> Statement::get_optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return get_int64(column);
}
std::optional<double> Statement::get_optional_double(int column) const {
  if (is_null(column)) return std::nullopt;
  return get_double(column);
}
std::optional<std::string> Statement::get_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return get_text(column);
}
int Statement::column_count() const { return sqlite3_column_count(stmt_); }
std::string Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (mode == OpenMode::create_if_missing) flags |= SQLITE_OPEN_CREATE;
  QM_TRY(Connection conn, open_with_flags(path, flags));
  sqlite3_busy_timeout(conn.raw(), kBusyTimeoutMs);
  // Foreign key enforcement is a setting of the connection, not of the file, so it has to be
  // switched on at each opening.
  QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
  return conn;
}

Result<Connection> Connection::open_with_flags(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. It holds the message, which is
    // copied here before the handle is closed.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db) sqlite3_close(db);
    return err(message);
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The v2 close waits for statements that are still open, so a Statement that outlives its
    // Connection can still be finalized.
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_) sqlite3_close_v2(db_);
}

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs zero-terminated text, which a string_view does not promise.
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    Error error = error_of(db_);
    if (message) error.message = message;
    sqlite3_free(message);
    return error;
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return error_of(db_);
  }
  return Statement(stmt);
}

Result<int64_t> Connection::execute_values(std::string_view sql, const std::vector<Value>& values) {
  QM_TRY(Statement stmt, prepare(sql));
  stmt.bind_values(values);
  while (true) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
  }
  // SQLite keeps this count from the latest INSERT, UPDATE or DELETE, so it says nothing about
  // other kinds of statement.
  return changes();
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

}  // namespace qm::sqlite
