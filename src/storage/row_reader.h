// Reads a result row into a record whose fields are declared in the order of the SELECT's columns,
// so a query's column list and its record cannot drift apart field by field:
//
//   conn.query("SELECT id, created_at, ... FROM runs", sqlite::read_row<RunRow>);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "core/record.h"
#include "storage/sqlite.h"

namespace qm::sqlite {

namespace row_detail {

template <class T>
T read_column(const Statement& s, int column) {
  if constexpr (is_optional<T>::value) {
    if (s.is_null(column)) return T{};
    return T{read_column<typename T::value_type>(s, column)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return s.get_text(column);
  } else if constexpr (std::is_same_v<T, bool>) {
    return s.get_int64(column) != 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(s.get_double(column));
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(s.get_int64(column));
  } else {
    static_assert(sizeof(T) == 0, "no column reading for this field type");
  }
}

}  // namespace row_detail

template <class Record>
Record read_row(const Statement& s) {
  Record out{};
  int column = 0;
  std::apply(
      [&](const auto&... field) {
        ((out.*(field.member) = row_detail::read_column<std::decay_t<decltype(out.*(field.member))>>(s, column++)),
         ...);
      },
      qm_record_fields(static_cast<const Record*>(nullptr)));
  return out;
}

}  // namespace qm::sqlite
