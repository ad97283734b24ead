// The back end's one SQL toolkit: the connection helper, statements and their row loop, WHERE
// clauses of fixed fragments, the current-time text and the transaction helper.
//
// The connection rule, for the whole back end: an operation that takes a database path opens one
// connection on it (read-write, URI names, no per-connection mutex, extended result codes, a 5000 ms
// busy timeout, foreign keys on), does its work and its transactions on that one, and drops it when
// it returns, on success and on error; it holds it while calling no other operation that opens its
// own. A function that takes a Connection& works on the caller's and opens none.
// Only the schema set-up may create a database file; every other opening needs the file to exist,
// so a later command can never silently recreate a removed capsule as an empty one.
// Errors are SQLite's own message texts.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace qm::sqlite {

inline constexpr const char* kNoRows = "Query returned no rows";

enum class OpenMode { existing, create_if_missing };

// A value bound to a statement whose text is assembled from fixed fragments (filters, patches).
using Value = std::variant<std::nullopt_t, int64_t, double, std::string>;

// SQLite's current time in the stored form of every time stamp ("2026-01-02T03:04:05.678Z"), for
// statement texts: `"UPDATE runs SET updated_at = " QM_SQL_NOW " WHERE id = ?1"`.
#define QM_SQL_NOW "strftime('%Y-%m-%dT%H:%M:%fZ','now')"

// A WHERE clause made of fixed fragments, each with the values of its "?"s. Values are only ever
// bound, never written into the text.
class SqlFilter {
 public:
  // A condition that always applies and binds nothing.
  void require(std::string_view fragment) { fragments_.push_back(fragment); }

  // A condition with one "?" per value.
  void add(std::string_view fragment, std::initializer_list<Value> values) {
    fragments_.push_back(fragment);
    values_.insert(values_.end(), values);
  }

  // A condition with one "?" that applies only when the value is given (a flag binds 1 or 0).
  template <class T>
  void when_given(std::string_view fragment, const std::optional<T>& value) {
    if (!value) return;
    if constexpr (std::is_same_v<T, bool>) add(fragment, {int64_t{*value ? 1 : 0}});
    else add(fragment, {Value(*value)});
  }

  // "" without conditions, else " WHERE a AND b ...".
  std::string where_clause() const;

  // The values in the order of their conditions, then `more` (a page's limit and offset).
  std::vector<Value> values_then(std::initializer_list<Value> more = {}) const;

 private:
  std::vector<std::string_view> fragments_;
  std::vector<Value> values_;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), bind_error_(std::exchange(other.bind_error_, std::nullopt)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding by 1-based position. A value that cannot be bound (a text above SQLite's length
  // limit) fails the next step() with a text that says so, not with what a missing value causes.
  void bind(int index, std::nullopt_t);
  void bind(int index, int64_t value);
  void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
  void bind(int index, bool value) { bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  void bind(int index, double value);
  void bind(int index, float value) { bind(index, static_cast<double>(value)); }
  void bind(int index, std::string_view value);
  void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
  void bind(int index, const char* value) { bind(index, std::string_view(value)); }
  // Text that the caller keeps unchanged until the next reset(), bound without a copy: for
  // statements that write much text.
  void bind_borrowed(int index, std::string_view value);
  void bind_blob(int index, std::string_view bytes);
  template <class T>
  void bind(int index, const std::optional<T>& value) {
    if (value) bind(index, *value);
    else bind(index, std::nullopt);
  }
  template <class... A>
  void bind_all(const A&... values) {
    int index = 1;
    (bind(index++, values), ...);
  }

  void bind_values(const std::vector<Value>& values);

  // True while a row is available; false when done; an error text on failure.
  Result<bool> step();
  Status reset();

  bool is_null(int column) const;
  int64_t get_int64(int column) const;
  double get_double(int column) const;
  std::string get_text(int column) const;
  std::string get_blob(int column) const;
  std::optional<int64_t> get_optional_int64(int column) const;
  std::optional<double> get_optional_double(int column) const;
  std::optional<std::string> get_optional_text(int column) const;
  int column_count() const;
  std::string column_name(int column) const;
  int column_type(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  void note_bind(int rc, int index, size_t bytes);
  sqlite3_stmt* stmt_ = nullptr;
  std::optional<std::string> bind_error_;  // the first failed binding since the last reset
};

// How long a connection waits for another one's lock before it gives up with "database is locked".
inline constexpr int kBusyTimeoutMs = 5000;

class Connection {
 public:
  // Opens under the connection rule; failures give SQLite's open error text.
  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode = OpenMode::existing);

  // Opens a file that is not a capsule database (the full-text index's own file) with exactly the
  // given SQLite open flags and extended result codes; no pragma runs.
  static Result<Connection> open_with_flags(const std::filesystem::path& path, int flags);

  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without results.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

  int64_t last_insert_rowid() const;
  int64_t changes() const;
  std::string last_error() const;
  sqlite3* raw() const { return db_; }

  // Runs a statement with bound values to completion; returns the number of changed rows.
  template <class... A>
  Result<int64_t> execute(std::string_view sql, const A&... values) {
    QM_TRY(Statement stmt, prepare(sql));
    stmt.bind_all(values...);
    while (true) {
      QM_TRY(bool row, stmt.step());
      if (!row) break;
    }
    return changes();
  }

  // The same, for a statement whose values were collected at run time.
  Result<int64_t> execute_values(std::string_view sql, const std::vector<Value>& values);

  template <class Map>
  auto query_values(std::string_view sql, Map map, const std::vector<Value>& values)
      -> Result<std::vector<std::decay_t<decltype(map(std::declval<const Statement&>()))>>> {
    QM_TRY(Statement stmt, prepare(sql));
    stmt.bind_values(values);
    return collect_rows(stmt, map);
  }

  // Maps every row through `map(const Statement&) -> T`.
  template <class Map, class... A>
  auto query(std::string_view sql, Map map, const A&... values)
      -> Result<std::vector<std::decay_t<decltype(map(std::declval<const Statement&>()))>>> {
    QM_TRY(Statement stmt, prepare(sql));
    stmt.bind_all(values...);
    return collect_rows(stmt, map);
  }

  // The first row, or nothing.
  template <class Map, class... A>
  auto query_optional(std::string_view sql, Map map, const A&... values)
      -> Result<std::optional<std::decay_t<decltype(map(std::declval<const Statement&>()))>>> {
    using T = std::decay_t<decltype(map(std::declval<const Statement&>()))>;
    QM_TRY(Statement stmt, prepare(sql));
    stmt.bind_all(values...);
    QM_TRY(bool row, stmt.step());
    if (!row) return std::optional<T>{};
    return std::optional<T>{map(static_cast<const Statement&>(stmt))};
  }

  // The first row, or "Query returned no rows".
  template <class Map, class... A>
  auto query_one(std::string_view sql, Map map, const A&... values)
      -> Result<std::decay_t<decltype(map(std::declval<const Statement&>()))>> {
    QM_TRY(auto row, query_optional(sql, map, values...));
    if (!row) return err(kNoRows);
    return std::move(*row);
  }

 private:
  template <class Map>
  static auto collect_rows(Statement& stmt, Map& map)
      -> Result<std::vector<std::decay_t<decltype(map(std::declval<const Statement&>()))>>> {
    std::vector<std::decay_t<decltype(map(std::declval<const Statement&>()))>> out;
    while (true) {
      QM_TRY(bool row, stmt.step());
      if (!row) break;
      out.push_back(map(static_cast<const Statement&>(stmt)));
    }
    return out;
  }

  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// Runs `body(conn)` inside BEGIN IMMEDIATE ... COMMIT; rolls back when the body or the commit fails.
// The body returns a Result<T> or Status; the result is passed through. The write lock is taken at
// the start, where the busy timeout waits for another writer: a transaction that read first and
// then wrote could only fail "database is locked" while another one commits.
template <class Body>
auto with_transaction(Connection& conn, Body&& body) -> decltype(body(conn)) {
  QM_CHECK(conn.exec("BEGIN IMMEDIATE"));
  auto result = body(conn);
  if (!result.ok()) {
    (void)conn.exec("ROLLBACK");
    return result;
  }
  auto committed = conn.exec("COMMIT");
  if (!committed.ok()) {
    (void)conn.exec("ROLLBACK");
    return std::move(committed).take_error();
  }
  return result;
}

}  // namespace qm::sqlite
