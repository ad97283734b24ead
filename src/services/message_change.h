// How the library's services store a change to messages: on a connection of its own, then, once
// the change is stored and that connection closed, the capsule's index takes in what changed. A
// failed index update is the result; the stored change stays.
#pragma once

#include <filesystem>
#include <utility>

#include "core/fault_points.h"
#include "services/work.h"
#include "storage/index/index.h"

namespace qm::services::work {

template <class Change>
auto change_messages(const std::filesystem::path& db_path, Change&& change)
    -> decltype(change(std::declval<sqlite::Connection&>())) {
  using R = decltype(change(std::declval<sqlite::Connection&>()));
  R result = [&]() -> R {
    QM_TRY(sqlite::Connection conn, sqlite::Connection::open(db_path));
    return change(conn);
  }();
  if (!result.ok()) return result;
  QM_CHECK(fault_points::reach("change_messages: change stored"));  // the index not yet told
  QM_CHECK(storage::index::update_index_for_capsule(db_path));
  return result;
}

}  // namespace qm::services::work
