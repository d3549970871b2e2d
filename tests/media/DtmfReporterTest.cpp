// The line's handling of received keys: the 80 ms rule, the one waiting key, the busy-tone count.
#include "media/DigitReporter.h"

#include <gtest/gtest.h>

using namespace vox;

namespace {

constexpr uint32_t Start = 100000;

TEST(DigitReporter, DetectionsLessThan80MsApartAreOnePress) {
  TDigitReporter reporter;
  EXPECT_EQ(reporter.Receive("5", Start), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.TakePending(), "5");
  // A held key detected every 20 ms: each detection restarts the 80 ms.
  for (uint32_t t = 20; t <= 400; t += 20) EXPECT_EQ(reporter.Receive("5", Start + t), TDigitOutcome::Debounced);
  EXPECT_EQ(reporter.Receive("5", Start + 400 + 79), TDigitOutcome::Debounced);
  EXPECT_EQ(reporter.Receive("5", Start + 479 + 80), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.TakePending(), "5");
  EXPECT_EQ(reporter.TakePending(), "");
}

TEST(DigitReporter, TheRuleHoldsAcrossTheTickWrap) {
  TDigitReporter reporter;
  EXPECT_EQ(reporter.Receive("1", 0xFFFFFFF0u), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.Receive("2", 0x00000030u), TDigitOutcome::Debounced);  // 64 ms later
  reporter.TakePending();
  EXPECT_EQ(reporter.Receive("3", 0x00000030u + 80), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.TakePending(), "3");
}

TEST(DigitReporter, AKeyThatArrivesWhileOneWaitsIsLostAndTriedAgainLater) {
  TDigitReporter reporter;
  EXPECT_EQ(reporter.Receive("1", Start), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.Receive("2", Start + 100), TDigitOutcome::Lost);
  // The lost key did not move the last key time: 20 ms later it is not debounced.
  EXPECT_EQ(reporter.TakePending(), "1");
  EXPECT_EQ(reporter.Receive("2", Start + 120), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.TakePending(), "2");
}

TEST(DigitReporter, OnlyDigitsStarAndHashWaitAndEveryAcceptedBCounts) {
  TDigitReporter reporter;
  uint32_t t = Start;
  for (const char* key : {"A", "B", "C", "D", "10", "B"}) {
    EXPECT_EQ(reporter.Receive(key, t += 100), TDigitOutcome::Accepted) << key;
    EXPECT_FALSE(reporter.HasPending()) << key;
  }
  EXPECT_EQ(reporter.BusyCount(), 2u);
  EXPECT_EQ(reporter.Receive("B", t + 20), TDigitOutcome::Debounced);
  EXPECT_EQ(reporter.BusyCount(), 2u);
  // A "B" is counted even when it is lost to a waiting key.
  EXPECT_EQ(reporter.Receive("#", t += 100), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.Receive("B", t += 100), TDigitOutcome::Lost);
  EXPECT_EQ(reporter.BusyCount(), 3u);
  EXPECT_EQ(reporter.TakePending(), "#");
  reporter.ClearBusyCount();
  EXPECT_EQ(reporter.BusyCount(), 0u);
}

TEST(DigitReporter, TwoPressesOfFiveWith60MsBetweenAreOneAndWith100MsTwo) {
  TDigitReporter reporter;
  EXPECT_EQ(reporter.Receive("5", Start), TDigitOutcome::Accepted);
  reporter.TakePending();
  EXPECT_EQ(reporter.Receive("5", Start + 60), TDigitOutcome::Debounced);
  EXPECT_EQ(reporter.Receive("5", Start + 160), TDigitOutcome::Accepted);
  EXPECT_EQ(reporter.TakePending(), "5");
}

}  // namespace
