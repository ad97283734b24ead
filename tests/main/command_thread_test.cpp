// The window's command thread: one other thread, one task at a time, in the order posted; what
// was posted before the window closed still runs; a command that throws is still answered.
#include "main/command_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capsule/runtime_state.h"
#include "main/dispatch.h"

namespace qm::commands {
namespace {

TEST(CommandThread, RunsTasksOneAtATimeInTheOrderPostedOnANamedThreadOfItsOwn) {
  CommandThread thread;
  std::vector<int> order;  // written only by the command thread
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  char name[16] = {};
  size_t stack = 0;
  const pthread_t caller = pthread_self();
  std::atomic<bool> on_caller{false};
  // Posted before start: they wait for it.
  thread.post([&] {
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(thread.start().ok());
  for (int i = 0; i < 200; ++i) {
    thread.post([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (pthread_equal(pthread_self(), caller)) on_caller = true;
      // A slow first task: later ones must still wait for it.
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  std::promise<void> done;
  thread.post([&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_STREQ(name, kCommandThreadName);
  EXPECT_EQ(stack, kCommandThreadStack);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(on_caller);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(CommandThread, FinishRunsWhatWasPostedAndDropsWhatComesAfter) {
  std::vector<int> ran;
  {
    CommandThread thread;
    ASSERT_TRUE(thread.start().ok());
    thread.post([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ran.push_back(1);
    });
    thread.post([&] { ran.push_back(2); });
    thread.finish();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    thread.post([&] { ran.push_back(3); });
    thread.finish();  // twice, then once more by the destructor: harmless
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(CommandThread, ACommandThatThrowsIsAnsweredAndPoisonsTheStateItHeld) {
  CommandTable table({
      CommandRow{"throw_outside_lock",
                 [](const Payload&, CommandContext&) -> Reply { throw std::runtime_error("disk on fire"); }},
      CommandRow{"throw_in_lock",
                 [](const Payload&, CommandContext& ctx) -> Reply {
                   auto lock = ctx.state.lock();
                   throw std::runtime_error("half written");
                 }},
  });
  capsule::SharedCapsuleState state;
  AppHandle app{"/nonexistent"};
  CommandContext ctx{state, app};
  EXPECT_EQ(dispatch_command_envelope(table, "throw_outside_lock", "{}", ctx),
            R"({"error":"Command throw_outside_lock failed: disk on fire"})");
  EXPECT_EQ(capsule::current_db_path(state).error(), capsule::kNoOpenCapsule);
  EXPECT_EQ(dispatch_command_envelope(table, "throw_in_lock", "{}", ctx),
            R"({"error":"Command throw_in_lock failed: half written"})");
  EXPECT_EQ(capsule::current_db_path(state).error(), capsule::kStatePoisoned);
  // Everything else answers as dispatch_command does.
  EXPECT_EQ(dispatch_command_envelope(table, "nope", "{}", ctx), R"({"error":"Command nope not found"})");
}

}  // namespace
}  // namespace qm::commands
