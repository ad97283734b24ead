/*
 * Maps a route path to the JSON body served for it. Three routes load their data through the
 * connection passed in, while "/export-status" leaves it untouched and reports what the export
 * code keeps in this process.
 */
#include "services/memory_api_reads.h"

#include "memory/memory_state.h"
#include "services/memory_portability.h"

namespace qm::services::memory_api {

using json::Json;

bool is_route(const std::string& path) {
  return path == "/health" || path == "/memory" || path == "/proposals" || path == "/export-status";
}

bool reads_database(const std::string& path) { return is_route(path) && path != "/export-status"; }

Result<Json> read_route(sqlite::Connection& conn, const std::string& path) {
  if (path == "/export-status") {
    auto last = memory_portability::last_export();
    return Json::object({{"last_export", last ? json::sorted_keys(to_json(*last)) : Json(nullptr)}});
  }
  if (path == "/health") {
    QM_TRY(auto health, memory::load_health(conn));
    return Json::object({{"memory", json::sorted_keys(to_json(health))}, {"status", "ok"}});
  }
  if (path == "/memory") {
    QM_TRY(Json rows, memory::load_item_rows(conn, memory::ItemOrder::latest_update));
    return Json::object({{"saved_memory", std::move(rows)}});
  }
  // Whatever matched no branch above ends here, so callers check is_route first, and a new route
  // needs its own branch before this line.
  QM_TRY(Json rows, memory::load_proposal_rows(conn));
  return Json::object({{"memory_proposals", std::move(rows)}});
}

}  // namespace qm::services::memory_api
