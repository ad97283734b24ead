// build/quillmere-invoke as a child process that a test talks to line by line and may kill at any
// moment, for crash tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

#include "core/json.h"

namespace qm::testing {

class InvokeChild {
 public:
  // Starts the driver with the test's environment plus `env` (for example XDG_DATA_HOME, TMPDIR,
  // QM_FAULT_STEP). Throws std::runtime_error when it cannot be started.
  explicit InvokeChild(const std::map<std::string, std::string>& env);
  ~InvokeChild();
  InvokeChild(const InvokeChild&) = delete;
  InvokeChild& operator=(const InvokeChild&) = delete;

  // Writes one request line.
  void send(const std::string& line);
  // The next reply line; throws when the child ends first or nothing comes within `timeout`.
  json::Json reply(std::chrono::milliseconds timeout = std::chrono::minutes(2));
  json::Json call(const std::string& line) {
    send(line);
    return reply();
  }
  // Ends the child with SIGKILL (when it is still running) and reaps it; true when the kill
  // found it running, false when it had already ended (a fault step killed it, for instance).
  bool kill();
  // Waits for the child to end; its wait status.
  int wait();

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  bool reaped_ = false;
  int status_ = 0;
};

}  // namespace qm::testing
