#include "services/memory_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/file_io.h"
#include "core/json.h"
#include "core/unicode.h"
#include "repositories/memory.h"
#include "services/memory_api_server.h"
#include "services/memory_portability.h"
#include "storage/sqlite.h"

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
constexpr const char* kAllowedOrigin = "http://localhost:1420";

// Shared by the command side and one detached server thread.
struct ServerControl {
  std::atomic<bool> running{true};
  std::mutex mutex;
  std::condition_variable closed_cv;
  bool closed = false;
};

struct Server {
  std::shared_ptr<ServerControl> control;
  uint16_t port;
};

std::mutex server_mutex;
std::optional<Server> server;

std::string url_for(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

std::string http_response(const std::string& status, const Json& body) {
  const std::string text = json::dump_pretty(body);
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: " +
         kAllowedOrigin + "\r\nContent-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
         text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::u32string chars = unicode::decode(line);
  std::u32string current;
  for (char32_t c : chars) {
    if (unicode::is_whitespace(c)) {
      if (!current.empty()) out.push_back(unicode::encode(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(unicode::encode(current));
  return out;
}

bool host_allowed(const std::vector<std::string>& lines, uint16_t port) {
  const std::string port_text = ":" + std::to_string(port);
  for (size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
    const std::string& line = lines[i];
    size_t colon = line.find(':');
    if (colon == std::string::npos || unicode::ascii_lower(line.substr(0, colon)) != "host") continue;
    const std::string host = unicode::ascii_lower(unicode::ascii_trim(line.substr(colon + 1)));
    return host == "127.0.0.1" + port_text || host == "localhost" + port_text;
  }
  return false;
}

Result<Json> route_body(sqlite::Connection& conn, const std::string& path) {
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

void serve(std::filesystem::path db_path, int listener, uint16_t port, std::shared_ptr<ServerControl> control) {
  serve_connections(listener, control->running,
                    [&](const std::string& head) { return respond_to(db_path, head, port); });
  std::lock_guard<std::mutex> guard(control->mutex);
  control->closed = true;
  control->closed_cv.notify_all();
}

// Binds 127.0.0.1:port without SO_REUSEPORT, so a second listener cannot silently share the port.
Result<std::pair<int, uint16_t>> bind_loopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return err(os_error_text(errno));
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 128) < 0) {
    int saved = errno;
    ::close(fd);
    return err(os_error_text(saved));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::pair{fd, ntohs(addr.sin_port)};
}

// Tells the server to stop and waits until its listener is closed, so the port is free again.
void stop_locked() {
  if (!server) return;
  auto control = server->control;
  server.reset();
  control->running.store(false);
  std::unique_lock<std::mutex> lock(control->mutex);
  control->closed_cv.wait_for(lock, std::chrono::seconds(10), [&] { return control->closed; });
}

}  // namespace

std::string respond_to(const std::filesystem::path& db_path, const std::string& request_bytes, uint16_t port) {
  const std::vector<std::string> lines = split_lines(unicode::lossy_utf8(request_bytes));
  std::vector<std::string> first = lines.empty() ? std::vector<std::string>{} : words(lines[0]);
  const std::string path = first.size() >= 2 ? first[1] : "/";
  const bool known = path == "/health" || path == "/memory" || path == "/proposals" || path == "/export-status";

  auto conn = sqlite::Connection::open(db_path);
  if (!conn.ok()) return http_response("500 Internal Server Error", Json::object({{"error", conn.error()}}));
  if (!known) return http_response("404 Not Found", Json::object({{"error", "not found"}}));
  if (!host_allowed(lines, port)) return http_response("403 Forbidden", Json::object({{"error", "forbidden"}}));
  if (path == "/export-status") {
    auto last = memory_portability::last_export();
    return http_response("200 OK",
                         Json::object({{"last_export", last ? json::sorted_keys(to_json(*last)) : Json(nullptr)}}));
  }
  auto body = route_body(*conn, path);
  if (!body.ok()) return http_response("500 Internal Server Error", Json::object({{"error", body.error()}}));
  return http_response("200 OK", *body);
}

Result<LocalMemoryApiStatus> configure(const std::filesystem::path& db_path, LocalMemoryApiRequest req) {
  std::lock_guard<std::mutex> guard(server_mutex);
  stop_locked();
  if (!req.enabled) return LocalMemoryApiStatus{false, std::nullopt, std::nullopt};
  QM_TRY(auto bound, bind_loopback(req.port.value_or(kDefaultPort)));
  auto [fd, port] = bound;
  auto control = std::make_shared<ServerControl>();
  try {
    std::thread(serve, db_path, fd, port, control).detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return err(std::string("Could not start the local API thread: ") + e.what());
  }
  server = Server{control, port};
  return LocalMemoryApiStatus{true, url_for(port), port};
}

Result<LocalMemoryApiStatus> status() {
  std::lock_guard<std::mutex> guard(server_mutex);
  if (!server) return LocalMemoryApiStatus{false, std::nullopt, std::nullopt};
  return LocalMemoryApiStatus{server->control->running.load(), url_for(server->port), server->port};
}

}  // namespace qm::services::memory_api
