/*
 * Joins the collected conditions into query text and binds their values in the same order, so the
 * query's limit and offset placeholders must come after those of the conditions.
 */
#include "storage/runs/sql_filter.h"

namespace qm::storage::runs {

std::string SqlFilter::where_clause() const {
  std::string out;
  for (size_t i = 0; i < fragments_.size(); ++i) {
    out += i == 0 ? " WHERE " : " AND ";
    out += fragments_[i];
  }
  return out;
}

void SqlFilter::bind_with_page(sqlite::Statement& stmt, const std::optional<int64_t>& limit,
                               const std::optional<int64_t>& offset) const {
  int index = 1;
  for (const auto& value : values_) {
    std::visit([&](const auto& v) { stmt.bind(index, v); }, value);
    ++index;
  }
  // After two condition values index is 3, so the limit binds at 3 and the offset at 4.
  stmt.bind(index, limit.value_or(kDefaultListLimit));
  stmt.bind(index + 1, offset.value_or(0));
}

}  // namespace qm::storage::runs
