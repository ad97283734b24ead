// The connection handling of the local memory API: one thread does every read and write of every
// connection without blocking, and a small pool builds the responses, so idle, slow or hostile
// clients cannot hold up others.
//
// A head is read until its blank line, up to 1024 bytes, or until a short deadline after the
// connection was accepted; what arrived by then is answered (an empty request included). A client
// that has hung up after sending a request by the time its turn comes gets no answer: nothing is
// built for it. A response is written as the client takes it, and a client that takes nothing for
// a while is dropped. A connection still sending once answered is read on briefly before it is
// closed, so the client receives the whole response instead of a reset. The number of open
// connections is bounded: past it, the oldest one not waiting for its response is closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace qm::services::memory_api {

inline constexpr size_t kRequestHeadLimit = 1024;

// A whole response; routes served from memory share one copy among all their connections.
using Response = std::shared_ptr<const std::string>;

struct ServeOptions {
  int head_deadline_ms = 2000;
  int send_stall_ms = 2000;  // a client that takes no byte of its response for this long is dropped
  int drain_ms = 500;
  int poll_ms = 100;
  int accept_error_ms = 250;
  size_t workers = 4;
  // Heads for which `quick` is true go to a worker of their own, so that slow answers to other
  // requests cannot hold them up.
  std::function<bool(const std::string&)> quick;
  size_t max_connections = 256;
};

// Serves the non-blocking listener until `running` is false, then closes it and every connection
// and returns. `respond` turns the bytes of a head into the whole response.
void serve_connections(int listener, const std::atomic<bool>& running,
                       const std::function<Response(const std::string&)>& respond, const ServeOptions& options = {});

}  // namespace qm::services::memory_api
