// Helpers shared by the benchmarks: failures abort the run loudly, and a capsule database with
// the full schema lives in a private temporary directory for the life of the fixture.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/result.h"
#include "storage/db/init_db.h"

namespace qm::bench {

template <class T>
T must(Result<T> r) {
  if (!r.ok()) throw std::runtime_error(r.error());
  return std::move(r).value();
}
inline void must(const Status& s) {
  if (!s.ok()) throw std::runtime_error(s.error());
}

struct BenchCapsule {
  std::filesystem::path dir;
  std::filesystem::path db;

  BenchCapsule() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    db = dir / "bench.db";
    must(storage::db::init_db(db));
  }
  ~BenchCapsule() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  BenchCapsule(const BenchCapsule&) = delete;
  BenchCapsule& operator=(const BenchCapsule&) = delete;
};

// The middle value, or the mean of the two middle ones when the count is even.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// The value at fraction p of the sorted values (the nearest rank).
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Everything the other end writes until it closes: a pipe hands over at most what it holds at a
// time, so one read can return part of a reply.
inline std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// The machine's load averages over 1, 5 and 15 minutes, as the kernel reports them.
inline std::string machine_load() {
  std::string text = "unknown";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    double one = 0, five = 0, fifteen = 0;
    if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", one, five, fifteen);
      text = buf;
    }
    std::fclose(f);
  }
  return text;
}

// A program run in a child process, its standard output read whole. `exec` replaces the child's
// image (an exec call) and returns only if that fails.
struct ProgramRun {
  std::string out;
  int status = 0;  // as waitpid reports it
  rusage usage{};
  bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};
template <class Exec>
ProgramRun run_program(Exec&& exec) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    exec();
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  ProgramRun run;
  run.out = read_all(pipe_fds[0]);
  ::close(pipe_fds[0]);
  ::wait4(pid, &run.status, 0, &run.usage);
  return run;
}

}  // namespace qm::bench
