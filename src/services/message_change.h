// How the library's services store a change to messages: on a connection of its own, then, once
// the change is stored and that connection closed, the capsule's index takes in what changed. A
// failed index update is the result, which says that the change stays stored.
#pragma once

#include <filesystem>
#include <utility>

#include "core/fault_points.h"
#include "services/work.h"
#include "storage/index/index.h"

namespace qm::services::work {

// The reply when the change is stored and the index failed: it must not read as a change that
// was lost, or the user makes it again.
inline std::string stored_but_not_indexed(const std::string& index_error) {
  return "Stored, but the search index could not follow: " + index_error;
}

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
  if (auto updated = storage::index::update_index_for_capsule(db_path); !updated.ok()) {
    return err(stored_but_not_indexed(updated.error()));
  }
  return result;
}

}  // namespace qm::services::work
