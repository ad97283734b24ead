// WHERE clauses made of fixed fragments, each with at most one bound value, for the list queries
// of the run stores. Values are always bound, never written into the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/sqlite.h"

namespace qm::storage::runs {

inline constexpr int64_t kDefaultListLimit = 50;

class SqlFilter {
 public:
  // A condition that always applies and binds nothing.
  void require(std::string_view fragment) { fragments_.push_back(fragment); }

  // A condition with one "?" that applies only when the value is given.
  template <class T>
  void when_given(std::string_view fragment, const std::optional<T>& value) {
    if (!value) return;
    fragments_.push_back(fragment);
    values_.emplace_back(*value);
  }

  // "" without conditions, else " WHERE a AND b ...".
  std::string where_clause() const;

  // Binds the condition values from position 1, then the page behind them: the limit (50 when
  // not given) and the offset (0 when not given), both unchecked, as SQLite reads them.
  void bind_with_page(sqlite::Statement& stmt, const std::optional<int64_t>& limit,
                      const std::optional<int64_t>& offset) const;

 private:
  std::vector<std::string_view> fragments_;
  std::vector<std::variant<int64_t, std::string>> values_;
};

// Steps a prepared statement to its end, mapping each row.
template <class Map>
auto collect_rows(sqlite::Statement& stmt, Map map)
    -> Result<std::vector<std::decay_t<decltype(map(std::declval<const sqlite::Statement&>()))>>> {
  std::vector<std::decay_t<decltype(map(std::declval<const sqlite::Statement&>()))>> rows;
  while (true) {
    QM_TRY(bool row, stmt.step());
    if (!row) break;
    rows.push_back(map(static_cast<const sqlite::Statement&>(stmt)));
  }
  return rows;
}

}  // namespace qm::storage::runs
