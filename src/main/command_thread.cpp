/*
 * Runs queued tasks one after another on a single thread. post appends under mutex_ and wakes run,
 * which sleeps until there is work or finish has set finishing_. finish then joins the thread, so
 * it returns only once the queue has drained.
 */
#include "main/command_thread.h"

#include "main/startup.h"

namespace qm::commands {

Status CommandThread::start() {
  // When the thread cannot be made, QM_TRY returns the error here and thread_ stays empty, so
  // finish has nothing to join.
  QM_TRY(pthread_t thread, startup::start_thread(kCommandThreadName, kCommandThreadStack, [this] { run(); }));
  thread_ = thread;
  return {};
}

void CommandThread::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

// A second call, such as the destructor's, finds thread_ empty and skips the join. A task must not
// call this, since the thread would be joining itself.
void CommandThread::finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  if (thread_) {
    pthread_join(*thread_, nullptr);
    thread_.reset();
  }
}

void CommandThread::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return finishing_ || !queue_.empty(); });
      // Waking with an empty queue means finishing_ is set. With three tasks still queued at
      // finish, the loop runs all three before it returns here.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The lock is already released, so a task may itself call post, and other threads can queue
    // work while it runs.
    task();
  }
}

}  // namespace qm::commands
