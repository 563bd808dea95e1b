// Day keys, local wall-clock instants and the idle activity rotation.
#include <gtest/gtest.h>

#include "core/day_key.h"
#include "core/idle_activity.h"
#include "tz_guard.h"

namespace tide {
namespace {

constexpr std::int64_t kMin = 60'000;
constexpr std::int64_t kHour = 3'600'000;

TEST(DayKey, LocalDates) {
  testing::TzGuard tz("Asia/Shanghai");
  EXPECT_EQ(date_key(0), "1970-01-01");
  EXPECT_EQ(date_key(16 * kHour - 1), "1970-01-01");
  EXPECT_EQ(date_key(16 * kHour), "1970-01-02");
  EXPECT_EQ(date_key(-8 * kHour - 1), "1969-12-31");
  EXPECT_EQ(date_key(253402300800000 - 8 * kHour), "+10000-01-01");
  EXPECT_EQ(date_key(std::numeric_limits<std::int64_t>::max()), "");
  EXPECT_EQ(date_key(std::numeric_limits<std::int64_t>::min()), "");
}

TEST(DayKey, WallClockInstants) {
  testing::TzGuard tz("America/New_York");
  // 2026-03-08 02:30 does not exist; 2026-11-01 01:30 happens twice.
  EXPECT_EQ(local_ms_at({2026, 3, 8}, 2, 30), 0);
  EXPECT_EQ(local_from_naive({2026, 3, 8}, 2, 30, 0).size(), 0u);
  const auto twice = local_from_naive({2026, 11, 1}, 1, 30, 0);
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1] - twice[0], kHour);
  EXPECT_EQ(local_ms_at({2026, 11, 1}, 1, 30), twice[0]);
  EXPECT_EQ(local_ms_at({2026, 1, 15}, 7, 0), 1768478400000);  // 12:00 UTC
}

TEST(IdleActivity, RotationAndNaps) {
  testing::TzGuard tz("UTC");
  const std::int64_t day = 20'000LL * 86'400'000;  // a midnight in UTC
  struct Row {
    std::int64_t t;
    const char* activity;
    std::uint32_t cycle;
    std::int64_t start;
    std::int64_t end;
  };
  const Row rows[] = {
      {day + 7 * kHour, "read", 0, day + 7 * kHour, day + 7 * kHour + 8 * kMin},
      {day + 7 * kHour + 8 * kMin, "gaze", 1, day + 7 * kHour + 8 * kMin, day + 7 * kHour + 16 * kMin},
      {day + 7 * kHour + 31 * kMin + 59'000, "nap", 3, day + 7 * kHour + 24 * kMin, day + 7 * kHour + 32 * kMin},
      {day + 7 * kHour + 32 * kMin, "read", 0, day + 7 * kHour + 32 * kMin, day + 7 * kHour + 40 * kMin},
      {day + 22 * kHour + 29 * kMin + 59'000, "read", 0, day + 22 * kHour + 28 * kMin, day + 22 * kHour + 36 * kMin},
      {day + 22 * kHour + 30 * kMin, "nap", 3, day + 22 * kHour + 30 * kMin, day + 31 * kHour},
      {day + 3 * kHour, "nap", 3, day - kHour - 30 * kMin, day + 7 * kHour},
  };
  for (const auto& r : rows) {
    const PetLife life = idle_activity_pick(r.t, std::string("trip_1"));
    EXPECT_EQ(life.activity, r.activity) << r.t;
    EXPECT_EQ(life.cycleIndex, r.cycle) << r.t;
    EXPECT_EQ(life.startedAt, r.start) << r.t;
    EXPECT_EQ(life.endsAt, r.end) << r.t;
    EXPECT_EQ(life.version, 1u);
    EXPECT_EQ(life.lastReturnedTripId, "trip_1");
  }
  const PetLife lost = idle_activity_pick(std::numeric_limits<std::int64_t>::max(), std::nullopt);
  EXPECT_EQ(lost.activity, "");
  EXPECT_EQ(lost.version, 1u);
  EXPECT_EQ(lost.startedAt, 0);
}

}  // namespace
}  // namespace tide
