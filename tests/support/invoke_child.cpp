/*
 * Spawns the driver with pipes on its standard input and output and exchanges newline-ended lines
 * with it. send writes a request, and reply gathers bytes in pending_ until a whole line is there.
 * Either kill or wait collects the exit status, and reaped_ records that so the pid is not waited
 * on twice. wait closes the driver's input before blocking, since a driver that reads to end of
 * input would otherwise not finish.
 */
#include "support/invoke_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace qm::testing {

InvokeChild::InvokeChild(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Merged last, so these values replace inherited ones of the same name.
  for (const auto& [k, v] : driver_env(env)) merged[k] = v;
  std::vector<std::string> entries;
  for (const auto& [k, v] : merged) entries.push_back(k + "=" + v);
  // These pointers lead into the strings of entries, which must stay unchanged until the spawn.
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2];
  // O_CLOEXEC keeps the parent's ends out of the child, while the dup2 actions below give it
  // copies on 0 and 1 without that flag. A child holding a write end of its own input would never
  // see end of file.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string program = QM_INVOKE_PATH;
  char* argv[] = {program.data(), nullptr};
  int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
}

InvokeChild::~InvokeChild() {
  if (to_child_ >= 0) ::close(to_child_);
  if (!reaped_) wait();
  if (from_child_ >= 0) ::close(from_child_);
}

void InvokeChild::send(const std::string& line) {
  std::string bytes = line + "\n";
  size_t sent = 0;
  // A pipe may accept only part of a long line, so writing resumes at sent until the newline is
  // out.
  while (sent < bytes.size()) {
    ssize_t n = ::write(to_child_, bytes.data() + sent, bytes.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the driver no longer reads its input");
    sent += static_cast<size_t>(n);
  }
}

json::Json InvokeChild::reply(std::chrono::milliseconds timeout) {
  // One deadline covers the whole call, so bytes that trickle in do not extend it.
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // A single read can bring several lines. What follows the first newline stays in pending_, and
    // the next call serves it without polling.
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      auto parsed = json::parse(line);
      if (!parsed.ok()) throw std::runtime_error("bad reply line: " + line);
      return std::move(parsed).value();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd pfd{from_child_, POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&pfd, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("no reply from the driver in time");
    char buffer[65536];
    ssize_t n = ::read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the driver ended without a reply");
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool InvokeChild::kill() {
  if (reaped_) return false;
  // Zero means the child still runs. If it had ended, this same call reaps it and fills status_,
  // so no signal goes to a pid that is no longer ours.
  bool running = ::waitpid(pid_, &status_, WNOHANG) == 0;
  if (running) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  reaped_ = true;
  return running;
}

// May be called again, or after kill, and then returns the stored status.
int InvokeChild::wait() {
  if (!reaped_) {
    if (to_child_ >= 0) {
      ::close(to_child_);
      to_child_ = -1;
    }
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return status_;
}

}  // namespace qm::testing
