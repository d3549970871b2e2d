/*
 * Tests timers whose procedures run on a thread other than the caller's: one-shot timers, stopping
 * one before or during its run, and periodic pulses that set a TAutoResetEvent. WaitFor reports
 * whether the event was set within the given milliseconds and consumes the set, so a second true
 * would mean a second set.
 */
#include "platform/Timers.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/AutoResetEvent.h"

using namespace vox;

TEST(Timers, OneShotRunsOnceOnAnotherThread) {
  TAutoResetEvent fired;
  std::atomic<int> runs{0};
  std::atomic<bool> otherThread{false};
  const auto self = std::this_thread::get_id();
  StartOneShotTimer(5, [&] {
    otherThread = std::this_thread::get_id() != self;
    ++runs;
    fired.Set();
  });
  ASSERT_TRUE(fired.WaitFor(5000));
  EXPECT_FALSE(fired.WaitFor(50));  // never a second time
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(otherThread);
}

TEST(Timers, StoppedOneShotNeverRuns) {
  std::atomic<int> runs{0};
  const TTimerId id = StartOneShotTimer(30, [&] { ++runs; });
  // Stopped at once, long before its 30 ms are up.
  StopTimer(id);
  // A later timer on the same thread runs after the stopped one would have.
  TAutoResetEvent later;
  // Waiting for this 60 ms timer gives the stopped 30 ms one the time in which it would have run.
  StartOneShotTimer(60, [&] { later.Set(); });
  ASSERT_TRUE(later.WaitFor(5000));
  EXPECT_EQ(runs.load(), 0);
}

TEST(Timers, StopWaitsForARunningProcedure) {
  TAutoResetEvent started;
  TAutoResetEvent release;
  std::atomic<bool> finished{false};
  const TTimerId id = StartOneShotTimer(0, [&] {
    started.Set();
    // Nothing sets release, so the procedure stays busy for the full 200 ms.
    release.WaitFor(200);
    finished = true;
  });
  ASSERT_TRUE(started.WaitFor(5000));
  StopTimer(id);  // returns only once the procedure is over
  // finished can only be true here if StopTimer blocked until the procedure returned.
  EXPECT_TRUE(finished);
}

TEST(Timers, PeriodicPulseSetsItsEventRepeatedlyUntilStopped) {
  TAutoResetEvent tick;
  const TTimerId id = StartPeriodicPulse(5, tick);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tick.WaitFor(5000));
  StopTimer(id);
  // Reset drops a pulse that may have landed between the last wait and the stop, so the wait below
  // sees only pulses set after stopping.
  tick.Reset();
  EXPECT_FALSE(tick.WaitFor(50));
}
