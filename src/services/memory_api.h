// The read-only memory API on 127.0.0.1: "/health", "/memory", "/proposals" and "/export-status",
// served on threads of its own (memory_api_server.h) from the database it was given when it was
// switched on (memory_api_reads.h).
//
// Only requests whose Host names the loopback address or localhost with the bound port are served
// data, so a web page cannot reach it through a rebound DNS name. A request head that has not
// arrived within a short deadline is answered as it stands. Switching off closes the listener
// before the command returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/app_handle.h"
#include "core/record.h"
#include "core/result.h"
#include "services/memory_api_server.h"

namespace qm::services::memory_api {

inline constexpr uint16_t kDefaultPort = 39217;

struct LocalMemoryApiRequest {
  bool enabled = false;
  std::optional<uint16_t> port;
};
QM_RECORD(LocalMemoryApiRequest, enabled, port)

struct LocalMemoryApiStatus {
  bool enabled = false;
  std::optional<std::string> url;
  std::optional<uint16_t> port;
};
QM_RECORD(LocalMemoryApiStatus, enabled, url, port)

// Stops a running server, then starts one on the port when asked; port 0 binds a free port,
// which the status reports.
Result<LocalMemoryApiStatus> configure(const std::filesystem::path& db_path, LocalMemoryApiRequest req,
                                       const AppHandle& app = {});
Result<LocalMemoryApiStatus> status();

// The response to one raw request (at most its first 1024 bytes), for the bound port. The routes
// read from the database are built once per change to it and then served from memory.
Response respond_to(const std::filesystem::path& db_path, const std::string& request_bytes, uint16_t port);

// Whether a request is for a route that is answered at once ("/health", "/export-status"): those
// have a worker of their own, so that requests of the costly ones cannot hold them up.
inline constexpr size_t kQuickPeekBytes = 1024;
bool is_quick_request(const std::string& request_bytes);

}  // namespace qm::services::memory_api
