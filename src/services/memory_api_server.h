// The connection handling of the local memory API: one thread reads request heads from every open
// connection at once, and a small pool answers them, so idle or slow clients cannot hold up others.
//
// A head is read until its blank line, up to 1024 bytes, or until a short deadline after the
// connection was accepted; what arrived by then is answered (an empty request included). A client
// that has hung up by the time its turn comes gets no answer: nothing is built for it. A
// connection still sending once answered is read on briefly before it is closed, so the client
// receives the whole response instead of a reset.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace qm::services::memory_api {

inline constexpr size_t kRequestHeadLimit = 1024;

struct ServeOptions {
  int head_deadline_ms = 2000;
  int poll_ms = 100;
  int accept_error_ms = 250;
  size_t workers = 4;
  // Heads for which `quick` is true go to a worker of their own, so that slow answers to other
  // requests cannot hold them up.
  std::function<bool(const std::string&)> quick;
  size_t max_reading = 64;  // connections whose heads are being read; beyond it the oldest is answered
  size_t max_queued = 64;   // heads waiting for a worker; beyond it no connection is accepted
};

// Serves the non-blocking listener until `running` is false, then closes it, answers what was
// queued and returns. `respond` turns the bytes of a head into the whole response.
void serve_connections(int listener, const std::atomic<bool>& running,
                       const std::function<std::string(const std::string&)>& respond, const ServeOptions& options = {});

}  // namespace qm::services::memory_api
