#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

namespace tide {
namespace {

TEST(SystemClock, WallIsEpochAndMonotonicNeverGoesBack) {
  SystemClock clock;
  // 2020-01-01 as a floor: a wall reading in seconds or from a zero epoch would fail.
  EXPECT_GT(clock.now_ms(), 1'577'836'800'000);
  std::int64_t first = clock.monotonic_ms();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(clock.monotonic_ms(), first + 4);
}

}  // namespace
}  // namespace tide
