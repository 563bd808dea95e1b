#include "testing/fake_clock.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace tide {
namespace {

TEST(FakeClock, BothClocksMoveTogetherAndMonotonicIgnoresBackwardJumps) {
  struct Step {
    const char* what;
    bool isSet;  // set_now, else advance
    std::int64_t value;
    std::int64_t wall;
    std::int64_t monotonic;
  };
  const Step steps[] = {
      {"advance one tick", false, 1'000, 1'700'000'001'000, 5'000 + 1'000},
      {"set forward", true, 1'700'000'061'000, 1'700'000'061'000, 5'000 + 61'000},
      {"set backward: wall follows, monotonic stays", true, 1'700'000'000'000, 1'700'000'000'000, 66'000},
      {"advance zero", false, 0, 1'700'000'000'000, 66'000},
      {"negative advance moves only the wall", false, -500, 1'699'999'999'500, 66'000},
      {"set to the same time", true, 1'699'999'999'500, 1'699'999'999'500, 66'000},
  };
  FakeClock clock(1'700'000'000'000, 5'000);
  EXPECT_EQ(clock.now_ms(), 1'700'000'000'000);
  EXPECT_EQ(clock.monotonic_ms(), 5'000);
  for (const Step& s : steps) {
    if (s.isSet)
      clock.set_now(s.value);
    else
      clock.advance(s.value);
    EXPECT_EQ(clock.now_ms(), s.wall) << s.what;
    EXPECT_EQ(clock.monotonic_ms(), s.monotonic) << s.what;
  }
}

TEST(FakeClock, ExtremeScriptedTimesSaturateInsteadOfOverflowing) {
  FakeClock clock(INT64_MIN + 1, 0);
  clock.set_now(INT64_MAX);
  EXPECT_EQ(clock.now_ms(), INT64_MAX);
  EXPECT_EQ(clock.monotonic_ms(), INT64_MAX);
  clock.advance(INT64_MAX);
  EXPECT_EQ(clock.now_ms(), INT64_MAX);
  EXPECT_EQ(clock.monotonic_ms(), INT64_MAX);
}

TEST(FakeClock, UsableAsAClock) {
  FakeClock fake(42, 7);
  const Clock& clock = fake;
  EXPECT_EQ(clock.now_ms(), 42);
  EXPECT_EQ(clock.monotonic_ms(), 7);
}

}  // namespace
}  // namespace tide
