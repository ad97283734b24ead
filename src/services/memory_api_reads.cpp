#include "services/memory_api_reads.h"

#include "repositories/memory.h"
#include "services/memory_portability.h"

namespace qm::services::memory_api {
namespace {

using json::Json;

constexpr const char* kItemsSql =
    "SELECT id, type, scope, scope_id, key, value, confidence, status, source_kind, source_id, tags, expires_at, "
    "pinned, created_at, updated_at, last_confirmed_at FROM saved_memory_items ORDER BY status, pinned DESC, "
    "updated_at DESC";
constexpr const char* kProposalsSql =
    "SELECT id, proposal_type, source_run_id, target_scope, payload_json, status, created_at, reviewed_at "
    "FROM memory_proposals ORDER BY created_at DESC, id DESC";

}  // namespace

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
    QM_TRY(auto health, repositories::memory::load_health(conn));
    return Json::object({{"memory", json::sorted_keys(to_json(health))}, {"status", "ok"}});
  }
  if (path == "/memory") {
    QM_TRY(Json rows, repositories::memory::load_json_rows(conn, kItemsSql));
    return Json::object({{"saved_memory", std::move(rows)}});
  }
  QM_TRY(Json rows, repositories::memory::load_json_rows(conn, kProposalsSql));
  return Json::object({{"memory_proposals", std::move(rows)}});
}

}  // namespace qm::services::memory_api
