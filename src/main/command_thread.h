// The one thread the window's commands run on: one at a time, in the order they arrive, as they
// once ran on the main loop, so that the window keeps repainting and showing its busy states
// while an import or an index rebuild runs. A task hands back to the main loop whatever must
// happen there (answering the page). What commands keep from one to the next (open connections,
// for example) is therefore only ever touched by one thread, here as in quillmere-invoke.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "main/command_table.h"

namespace qm::commands {

inline constexpr const char* kCommandThreadName = "qm-commands";
// The stack commands had on the main thread.
inline constexpr size_t kCommandThreadStack = 8 * 1024 * 1024;

class CommandThread {
 public:
  CommandThread() = default;
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;
  ~CommandThread() { finish(); }

  // Fails with the system's text when the thread cannot be made.
  Status start();

  // Queues `task` behind everything posted before it; tasks posted before start wait for it.
  // A task posted after finish is dropped: the window it would answer is gone.
  void post(std::function<void()> task);

  // Runs everything posted so far (it all arrived before the window closed), then ends the thread.
  void finish();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool finishing_ = false;
  std::optional<pthread_t> thread_;
};

}  // namespace qm::commands
