// Start-up helpers that do not need the window: running one piece of work on a thread of its own
// with a given stack, and telling apart a thread that could not start from work that failed.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm::startup {

// The application context is built on a thread with an 8 MiB stack.
inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextThreadName = "qm-app-context";
inline constexpr int kFatalStartupStatus = 101;

// A write past the file-size limit (`ulimit -f`) would otherwise kill the process with SIGXFSZ;
// ignored, the write fails with "File too large" and the operation reports it. Called first in
// main, before any thread starts.
void ignore_file_size_signal();

enum class ThreadOutcome { finished, not_started, failed };

struct ThreadRun {
  ThreadOutcome outcome = ThreadOutcome::finished;
  std::string detail;  // the system's error when not started, the failure's text when failed
};

// Starts `work` on a new named thread with `stack_bytes` of stack; the caller joins it. Fails
// with the system's error text when the thread cannot be made. `work` must not throw.
Result<pthread_t> start_thread(std::string_view name, size_t stack_bytes, std::function<void()> work);

// Runs `work` on a new named thread with `stack_bytes` of stack and waits for it. Work that
// throws ends its thread abnormally; that is reported as failed instead of ending the process.
ThreadRun run_on_thread(std::string_view name, size_t stack_bytes, const std::function<void()>& work);

// The fatal messages of start-up, one line each.
std::string thread_not_started_message(size_t stack_bytes, std::string_view system_error);
std::string context_failed_message(std::string_view detail);
std::string shell_failed_message(std::string_view detail);

}  // namespace qm::startup
