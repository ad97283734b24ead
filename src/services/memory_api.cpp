// The local memory API's life cycle: binding the loopback listener, and starting and stopping the
// server thread that answers on it (HTTP in memory_api_http.cpp, the routes' bodies in
// memory_api_reads.h).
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
#include <string>
#include <thread>

#include "core/file_io.h"
#include "services/memory_api_server.h"

namespace qm::services::memory_api {
namespace {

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

void serve(std::filesystem::path db_path, int listener, uint16_t port, std::shared_ptr<ServerControl> control,
           ServeOptions options) {
  serve_connections(
      listener, control->running, [&](const std::string& head) { return respond_to(db_path, head, port); }, options);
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
    // The system's text alone names neither the port nor a way out.
    if (saved == EADDRINUSE)
      return err(os_error_text(saved) + ": port " + std::to_string(port) +
                 " is held by another program. Choose another port under Settings → Local API, or close that "
                 "program, and switch the local API on again.");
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

Result<LocalMemoryApiStatus> configure(const std::filesystem::path& db_path, LocalMemoryApiRequest req,
                                       const AppHandle& app) {
  std::lock_guard<std::mutex> guard(server_mutex);
  stop_locked();
  if (!req.enabled) return LocalMemoryApiStatus{false, std::nullopt, std::nullopt};
  QM_TRY(auto bound, bind_loopback(req.port.value_or(kDefaultPort)));
  auto [fd, port] = bound;
  auto control = std::make_shared<ServerControl>();
  ServeOptions options;
  if (app.api_head_deadline_ms) options.head_deadline_ms = *app.api_head_deadline_ms;
  options.quick = is_quick_request;
  try {
    std::thread(serve, db_path, fd, port, control, options).detach();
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
