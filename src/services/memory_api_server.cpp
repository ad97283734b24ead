#include "services/memory_api_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qm::services::memory_api {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDrainBytes = 64 * 1024;
constexpr size_t kAcceptsPerTurn = 64;

enum class Stage { reading, building, writing, draining };

struct Connection {
  int fd = -1;
  Stage stage = Stage::reading;
  std::string head;
  Response response;
  size_t sent = 0;
  size_t drained = 0;
  Clock::time_point deadline;
};

struct Job {
  uint64_t id;
  int fd;  // stays open while the job is out: a connection being built for is never closed
  std::string head;
};

// A built response; none when the client had gone.
struct Built {
  uint64_t id;
  Response response;
};

class JobQueue {
 public:
  void push(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(job));
    }
    changed_.notify_one();
  }
  // The next job; nothing once closed.
  std::optional<Job> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (closed_) return std::nullopt;
    Job job = std::move(items_.front());
    items_.pop_front();
    return job;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      items_.clear();
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> items_;
  bool closed_ = false;
};

// Built responses on their way back to the connection thread, which an eventfd wakes. Without
// one the thread still finds them at its next poll interval.
class Mailbox {
 public:
  Mailbox() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Mailbox() {
    if (fd_ >= 0) ::close(fd_);
  }
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;
  int fd() const { return fd_; }
  void post(Built built) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(built));
    }
    const uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
  }
  std::vector<Built> take() {
    uint64_t count;
    if (fd_ >= 0) (void)!::read(fd_, &count, sizeof count);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(items_, {});
  }

 private:
  int fd_;
  std::mutex mutex_;
  std::vector<Built> items_;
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

// Whether the client closed its side: a page that sends requests and hangs up at once must not
// keep the workers busy building answers no one reads.
bool client_gone(int fd) {
  pollfd pfd{fd, POLLRDHUP, 0};
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

Response build(const Job& job, const std::function<Response(const std::string&)>& respond) {
  // An empty request is answered even so: its 404 costs nothing, and a client that sends nothing
  // and shuts its side is still owed it.
  if (!job.head.empty() && client_gone(job.fd)) return nullptr;
  return respond(job.head.substr(0, kRequestHeadLimit));
}

int ms_until(Clock::time_point t, Clock::time_point now) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
  return static_cast<int>(std::max<int64_t>(ms, 0));
}

enum class Step { wait, done, close };

// Sends what the client takes now; done once all is sent.
Step write_more(Connection& c, Clock::time_point now, int stall_ms) {
  const std::string& bytes = *c.response;
  while (c.sent < bytes.size()) {
    ssize_t w = ::send(c.fd, bytes.data() + c.sent, bytes.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w > 0) {
      c.sent += static_cast<size_t>(w);
      c.deadline = now + std::chrono::milliseconds(stall_ms);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::wait;
    return Step::close;
  }
  return Step::done;
}

// Closing with unread input would reset the connection and could destroy the response on its way,
// so input still arriving is read and dropped for a moment after the response was sent.
Step start_draining(Connection& c, Clock::time_point now, int drain_ms) {
  char probe;
  if (::recv(c.fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK) <= 0) return Step::close;
  ::shutdown(c.fd, SHUT_WR);
  c.stage = Stage::draining;
  c.response.reset();
  c.deadline = now + std::chrono::milliseconds(drain_ms);
  return Step::wait;
}

Step drain_more(Connection& c) {
  char buffer[4096];
  while (c.drained < kDrainBytes) {
    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      c.drained += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Step::wait;
    return Step::close;
  }
  return Step::close;
}

}  // namespace

void serve_connections(int listener, const std::atomic<bool>& running,
                       const std::function<Response(const std::string&)>& respond, const ServeOptions& options) {
  JobQueue queue, quick_queue;
  Mailbox mailbox;
  std::vector<std::thread> workers;
  bool quick_worker = false;
  auto work_on = [&](JobQueue& jobs) {
    return [&] {
      while (auto job = jobs.pop()) mailbox.post({job->id, build(*job, respond)});
    };
  };
  for (size_t i = 0; i < options.workers; ++i) {
    try {
      workers.emplace_back(work_on(queue));
    } catch (const std::system_error&) {
      break;  // fewer workers; with none, responses are built on this thread
    }
  }
  if (options.quick && !workers.empty()) {
    try {
      workers.emplace_back(work_on(quick_queue));
      quick_worker = true;
    } catch (const std::system_error&) {
    }
  }

  std::map<uint64_t, Connection> open;  // by id, so oldest first
  uint64_t next_id = 0;
  auto close_connection = [&](uint64_t id) {
    auto it = open.find(id);
    if (it == open.end()) return;
    ::close(it->second.fd);
    open.erase(it);
  };
  // Carries a connection as far as it goes without waiting; false when it was closed.
  auto advance = [&](uint64_t id, Connection& c, Clock::time_point now) {
    Step step = Step::wait;
    if (c.stage == Stage::writing) {
      step = write_more(c, now, options.send_stall_ms);
      if (step == Step::done) step = start_draining(c, now, options.drain_ms);
    } else if (c.stage == Stage::draining) {
      step = drain_more(c);
    }
    if (step == Step::wait && now < c.deadline) return true;
    close_connection(id);
    return false;
  };
  auto start_writing = [&](uint64_t id, Connection& c, Response response, Clock::time_point now) {
    if (!response) return close_connection(id);
    c.stage = Stage::writing;
    c.response = std::move(response);
    c.deadline = now + std::chrono::milliseconds(options.send_stall_ms);
    advance(id, c, now);
  };
  auto dispatch = [&](uint64_t id, Connection& c, Clock::time_point now) {
    c.stage = Stage::building;
    Job job{id, c.fd, std::move(c.head)};
    if (workers.empty()) start_writing(id, c, build(job, respond), now);
    else if (quick_worker && options.quick(job.head)) quick_queue.push(std::move(job));
    else queue.push(std::move(job));
  };
  // Makes room for one more: the oldest connection whose response is on its way out goes first,
  // then the oldest still sending its head, then the oldest slow reader.
  auto make_room = [&] {
    for (Stage stage : {Stage::draining, Stage::reading, Stage::writing}) {
      for (auto& [id, c] : open) {
        if (c.stage == stage) {
          close_connection(id);
          return true;
        }
      }
    }
    return false;
  };

  std::vector<pollfd> fds;
  std::vector<uint64_t> ids;  // the connection of each entry of `fds` after the first two
  while (running.load()) {
    fds.clear();
    ids.clear();
    fds.push_back({listener, POLLIN, 0});
    fds.push_back({mailbox.fd(), POLLIN, 0});
    auto now = Clock::now();
    int timeout = options.poll_ms;
    for (const auto& [id, c] : open) {
      if (c.stage == Stage::building) continue;
      fds.push_back({c.fd, static_cast<short>(c.stage == Stage::writing ? POLLOUT : POLLIN), 0});
      ids.push_back(id);
      timeout = std::min(timeout, ms_until(c.deadline, now));
    }
    int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.accept_error_ms));
      continue;
    }
    now = Clock::now();
    for (Built& built : mailbox.take()) {
      auto it = open.find(built.id);
      if (it != open.end()) start_writing(built.id, it->second, std::move(built.response), now);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
      auto it = open.find(ids[i]);
      if (it == open.end()) continue;
      Connection& c = it->second;
      const bool woken = ready > 0 && fds[i + 2].revents != 0;
      if (c.stage == Stage::reading) {
        if ((woken && read_more(c)) || now >= c.deadline) dispatch(ids[i], c, now);
      } else if (woken || now >= c.deadline) {
        advance(ids[i], c, now);
      }
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      for (size_t n = 0; n < kAcceptsPerTurn; ++n) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.accept_error_ms));
          break;
        }
        if (open.size() >= options.max_connections && !make_room()) {
          ::close(fd);
          continue;
        }
        Connection c;
        c.fd = fd;
        c.deadline = now + std::chrono::milliseconds(options.head_deadline_ms);
        open.emplace(next_id++, std::move(c));
      }
    }
  }
  ::close(listener);
  queue.close();
  quick_queue.close();
  for (auto& worker : workers) worker.join();
  for (auto& [id, c] : open) ::close(c.fd);
}

}  // namespace qm::services::memory_api
