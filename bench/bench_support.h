// Helpers shared by the benchmarks: failures abort the run loudly, and a capsule database with
// the full schema lives in a private temporary directory for the life of the fixture.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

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
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  ::wait4(pid, &run.status, 0, &run.usage);
  return run;
}

}  // namespace qm::bench
