// The milliseconds a wait is given to end at a deadline: never fewer than the time left, none
// once it has passed, and no overflow for a deadline far ahead.
#include "platform/time_left.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// A wait of the milliseconds given never ends before the deadline, also when less than a
// whole millisecond is left (a count cut down to whole milliseconds would wake early, and
// with 0 a poll returns at once: a busy loop until the deadline).
TEST(TimeLeft, AWaitOfTheTimeLeftEndsNoEarlierThanTheDeadline) {
  for (const auto ahead :
       {microseconds(100), microseconds(900), microseconds(1500), microseconds(20300)}) {
    const Clock::time_point deadline = Clock::now() + ahead;
    const int ms = MillisecondsLeft(deadline);
    EXPECT_GE(ms, 1) << ahead.count() << " us ahead";
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    EXPECT_GE(Clock::now(), deadline) << ahead.count() << " us ahead";
  }
}

TEST(TimeLeft, NothingIsLeftOnceTheDeadlineHasPassed) {
  EXPECT_EQ(MillisecondsLeft(Clock::now()), 0);
  EXPECT_EQ(MillisecondsLeft(Clock::now() - std::chrono::seconds(5)), 0);
}

TEST(TimeLeft, AFarDeadlineIsTheLongestWaitAnIntHolds) {
  EXPECT_EQ(MillisecondsLeft(Clock::now() + std::chrono::hours(24 * 365)), INT_MAX);
  const int hour = MillisecondsLeft(Clock::now() + std::chrono::hours(1));
  EXPECT_GT(hour, 3'590'000);
  EXPECT_LE(hour, 3'600'000);
}

}  // namespace
