// What the local memory API serves: the bodies of its routes, read from a capsule database or,
// for "/export-status", from the last memory export of this process. Knows nothing of HTTP.
#pragma once

#include <string>

#include "core/json.h"
#include "core/result.h"
#include "storage/sqlite.h"

namespace qm::services::memory_api {

// "/health", "/memory", "/proposals" and "/export-status".
bool is_route(const std::string& path);
// The routes read from the database (all but "/export-status").
bool reads_database(const std::string& path);

// The body of a route that is_route accepts.
Result<json::Json> read_route(sqlite::Connection& conn, const std::string& path);

}  // namespace qm::services::memory_api
