#include "main/startup.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace qm::startup {

namespace {

struct ThreadJob {
  std::string name;
  const std::function<void()>* work;
  ThreadRun result;
};

void* thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  // Linux limits thread names to 15 bytes.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  try {
    (*job->work)();
  } catch (const std::exception& e) {
    job->result = ThreadRun{ThreadOutcome::failed, e.what()};
  } catch (...) {
    job->result = ThreadRun{ThreadOutcome::failed, "unknown failure"};
  }
  return nullptr;
}

std::string size_text(size_t bytes) {
  constexpr size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + "MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

ThreadRun run_on_thread(std::string_view name, size_t stack_bytes, const std::function<void()>& work) {
  ThreadJob job{std::string(name), &work, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return ThreadRun{ThreadOutcome::not_started, std::strerror(rc)};
  pthread_join(thread, nullptr);
  return job.result;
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
