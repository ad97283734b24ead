#include "services/memory_api_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qm::services::memory_api {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSendTimeoutMs = 2000;
constexpr int kDrainMs = 500;
constexpr size_t kDrainBytes = 64 * 1024;

struct Connection {
  int fd;
  std::string head;
  Clock::time_point deadline;
};

class AnswerQueue {
 public:
  void push(Connection c) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(c));
    }
    changed_.notify_one();
  }
  // The next connection to answer; nothing once closed and empty.
  std::optional<Connection> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    Connection c = std::move(items_.front());
    items_.pop_front();
    return c;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Connection> items_;
  bool closed_ = false;
};

bool head_complete(const std::string& head) {
  return head.size() >= kRequestHeadLimit || head.find("\r\n\r\n") != std::string::npos ||
         head.find("\n\n") != std::string::npos;
}

// Reads what has arrived; true when the head is done (complete, full, ended or failed).
bool read_more(Connection& c) {
  char buffer[kRequestHeadLimit];
  while (true) {
    ssize_t n = ::recv(c.fd, buffer, kRequestHeadLimit - c.head.size(), MSG_DONTWAIT);
    if (n > 0) {
      c.head.append(buffer, static_cast<size_t>(n));
      if (head_complete(c.head)) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

void send_all(int fd, const std::string& bytes) {
  timeval timeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    sent += static_cast<size_t>(w);
  }
}

// Closing with unread input would reset the connection and could destroy the response on its way,
// so input still arriving is read and dropped for a moment after the response was sent.
void close_cleanly(int fd) {
  char probe;
  if (::recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK) > 0) {
    ::shutdown(fd, SHUT_WR);
    const auto until = Clock::now() + std::chrono::milliseconds(kDrainMs);
    size_t drained = 0;
    char buffer[4096];
    while (drained < kDrainBytes) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd pfd{fd, POLLIN, 0};
      if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) break;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      drained += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

// Whether the client closed its side: a page that sends requests and hangs up at once must not
// keep the workers busy building answers no one reads.
bool client_gone(int fd) {
  pollfd pfd{fd, POLLRDHUP, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void answer(Connection& c, const std::function<std::string(const std::string&)>& respond) {
  if (client_gone(c.fd)) {
    ::close(c.fd);
    return;
  }
  // Heads are read without blocking; the response is written with a send time-out instead.
  int flags = ::fcntl(c.fd, F_GETFL);
  if (flags >= 0) ::fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK);
  send_all(c.fd, respond(c.head.substr(0, kRequestHeadLimit)));
  close_cleanly(c.fd);
}

int ms_until(Clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::max<int64_t>(ms, 0));
}

}  // namespace

void serve_connections(int listener, const std::atomic<bool>& running,
                       const std::function<std::string(const std::string&)>& respond, const ServeOptions& options) {
  AnswerQueue queue, quick_queue;
  std::vector<std::thread> workers;
  bool quick_worker = false;
  for (size_t i = 0; i < options.workers; ++i) {
    try {
      workers.emplace_back([&] {
        while (auto c = queue.pop()) answer(*c, respond);
      });
    } catch (const std::system_error&) {
      break;  // fewer workers; with none, heads are answered on this thread
    }
  }
  if (options.quick && !workers.empty()) {
    try {
      workers.emplace_back([&] {
        while (auto c = quick_queue.pop()) answer(*c, respond);
      });
      quick_worker = true;
    } catch (const std::system_error&) {
    }
  }
  auto dispatch = [&](Connection c) {
    if (workers.empty()) answer(c, respond);
    else if (quick_worker && options.quick(c.head)) quick_queue.push(std::move(c));
    else queue.push(std::move(c));
  };
  std::vector<Connection> reading;  // oldest first
  std::vector<pollfd> fds;
  while (running.load()) {
    const bool accepting = queue.size() < options.max_queued;
    fds.clear();
    fds.push_back({accepting ? listener : -1, POLLIN, 0});
    int timeout = options.poll_ms;
    for (const auto& c : reading) {
      fds.push_back({c.fd, POLLIN, 0});
      timeout = std::min(timeout, ms_until(c.deadline));
    }
    int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.accept_error_ms));
      continue;
    }
    // Heads first, so that the indices into `fds` still match `reading`.
    const auto now = Clock::now();
    std::vector<Connection> still;
    for (size_t i = 0; i < reading.size(); ++i) {
      Connection& c = reading[i];
      bool done = (fds[i + 1].revents != 0 && read_more(c)) || now >= c.deadline;
      if (done) dispatch(std::move(c));
      else still.push_back(std::move(c));
    }
    reading = std::move(still);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      while (queue.size() < options.max_queued) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.accept_error_ms));
          break;
        }
        if (reading.size() >= options.max_reading) {
          dispatch(std::move(reading.front()));
          reading.erase(reading.begin());
        }
        reading.push_back({fd, {}, Clock::now() + std::chrono::milliseconds(options.head_deadline_ms)});
      }
    }
  }
  ::close(listener);
  for (auto& c : reading) ::close(c.fd);
  queue.close();
  quick_queue.close();
  for (auto& worker : workers) worker.join();
}

}  // namespace qm::services::memory_api
