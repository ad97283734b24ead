/*
 * Runs work on a thread with a chosen stack size and words the messages for start-up failures.
 * run_on_thread turns exceptions into a ThreadRun, start_thread creates the thread, and
 * thread_main names it and runs the work. The heap-allocated ThreadStart belongs to the new thread
 * only once creation has succeeded.
 */
#include "main/startup.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <memory>

namespace qm::startup {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  start->work();
  return nullptr;
}

// Whole mebibytes are shortened: 8388608 gives "8MiB", while 1500000 gives "1500000 bytes".
std::string size_text(size_t bytes) {
  constexpr size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + "MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

Result<pthread_t> start_thread(std::string_view name, size_t stack_bytes, std::function<void()> work) {
  auto* start = new ThreadStart{std::string(name), std::move(work)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A refused stack size skips pthread_create, so both failures leave through the same rc branch.
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread took it over, so it is freed here.
    delete start;
    return Error{std::strerror(rc)};
  }
  return thread;
}

ThreadRun run_on_thread(std::string_view name, size_t stack_bytes, const std::function<void()>& work) {
  ThreadRun result;
  // Borrowing result and work by reference holds because the join comes before the return; it also
  // makes the thread's write to result visible here.
  auto started = start_thread(name, stack_bytes, [&] {
    try {
      work();
    } catch (const std::exception& e) {
      result = ThreadRun{ThreadOutcome::failed, e.what()};
    } catch (...) {
      result = ThreadRun{ThreadOutcome::failed, "unknown failure"};
    }
  });
  if (!started.ok()) return ThreadRun{ThreadOutcome::not_started, started.error()};
  pthread_join(*started, nullptr);
  return result;
}

std::string thread_not_started_message(size_t stack_bytes, std::string_view system_error) {
  return "unable to create thread with " + size_text(stack_bytes) + " stack: " + std::string(system_error);
}

std::string context_failed_message(std::string_view detail) {
  return "the generated application context failed while it was being created: " + std::string(detail);
}

std::string shell_failed_message(std::string_view detail) {
  return "the application cannot be run: " + std::string(detail);
}

}  // namespace qm::startup
