/*
 * Checks how run_on_thread reports the three ways a piece of work can end: finished, thrown out
 * of, or never started. The outcome tells these apart and the detail carries the cause. The
 * message functions are checked here too, since they turn a detail or a stack size into the full
 * error text.
 */
#include "main/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

namespace qm::startup {
namespace {

TEST(ContextThread, RunsOnANamedThreadWithTheRequestedStack) {
  pthread_t caller = pthread_self();
  bool other_thread = false;
  char name[16] = {};
  size_t stack = 0;
  // The lambda writes to locals by reference, so run_on_thread must not return before the work has
  // ended.
  ThreadRun run = run_on_thread(kContextThreadName, kContextThreadStack, [&] {
    other_thread = !pthread_equal(caller, pthread_self());
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  EXPECT_EQ(run.outcome, ThreadOutcome::finished);
  EXPECT_TRUE(other_thread);
  EXPECT_STREQ(name, kContextThreadName);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
}

TEST(ContextThread, WorkThatThrowsIsReportedAsFailed) {
  ThreadRun run = run_on_thread("t", kContextThreadStack, [] { throw std::runtime_error("capabilities: bad"); });
  EXPECT_EQ(run.outcome, ThreadOutcome::failed);
  EXPECT_EQ(run.detail, "capabilities: bad");
  EXPECT_EQ(context_failed_message(run.detail),
            "the generated application context failed while it was being created: capabilities: bad");
}

TEST(ContextThread, AStackTheSystemCannotGiveIsReportedAsNotStarted) {
  bool ran = false;
  // 1 << 50 bytes is 1 PiB, beyond the 128 TiB of user address space usual on x86-64, so creating
  // the thread fails and the work must not run.
  ThreadRun run = run_on_thread("t", size_t{1} << 50, [&] { ran = true; });
  EXPECT_EQ(run.outcome, ThreadOutcome::not_started);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(run.detail.empty());
  EXPECT_EQ(thread_not_started_message(kContextThreadStack, "Resource temporarily unavailable"),
            "unable to create thread with 8MiB stack: Resource temporarily unavailable");
}

}  // namespace
}  // namespace qm::startup
