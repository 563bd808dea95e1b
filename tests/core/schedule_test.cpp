#include "core/schedule.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tz_guard.h"
#include "time_helpers.h"

namespace tide {
namespace {

using testing::sh;
using testing::TzGuard;
using testing::wall_ms;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(ScheduleTest, LogicalDayKeyAroundTheCutOff) {
  TzGuard tz("Asia/Shanghai");
  struct Case {
    int64_t t;
    uint8_t cutoff;
    const char* key;
  };
  const Case cases[] = {
      {sh(2024, 5, 2, 3, 59, 59), 4, "2024-05-01"}, {sh(2024, 5, 2, 4, 0), 4, "2024-05-02"},
      {sh(2024, 5, 2, 0, 0), 0, "2024-05-02"},      {sh(2024, 5, 1, 23, 59, 59), 0, "2024-05-01"},
      {sh(2024, 5, 2, 5, 59), 9, "2024-05-01"},                                               // 9 acts as 6
      {sh(2024, 5, 2, 6, 0), 9, "2024-05-02"},      {sh(2024, 1, 1, 2, 0), 3, "2023-12-31"},  // across the year
      {sh(2024, 3, 1, 1, 0), 2, "2024-02-29"},                                                // leap day
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logical_day_key(c.t, c.cutoff), c.key) << c.t;
  }
}

TEST(ScheduleTest, InstantsOutsideTheCalendarFallBackWithoutFailing) {
  TzGuard tz("Asia/Shanghai");
  EXPECT_EQ(date_key(kMax), "");
  EXPECT_EQ(date_key(kMin), "");
  EXPECT_EQ(local_date_key(kMax), "1970-01-01");
  EXPECT_EQ(logical_day_key(kMin, 6), "1970-01-01");  // saturating shift
  EXPECT_EQ(week_start_key(kMax, 0), "1969-12-29");
  EXPECT_EQ(day_slot_for_ms(kMax), "morning");
  EXPECT_FALSE(local_from_ms(kMax).has_value());
  // Negative instants before the epoch place normally (floor division).
  EXPECT_EQ(date_key(-1), "1970-01-01");
  auto lt = local_from_ms(-1);
  ASSERT_TRUE(lt.has_value());
  EXPECT_EQ(lt->hour, 7);
  EXPECT_EQ(lt->second, 59);
  EXPECT_EQ(lt->millisecond, 999);
}

TEST(ScheduleTest, WeekStartsOnMonday) {
  TzGuard tz("Asia/Shanghai");
  // 2024-05-06 is a Monday.
  EXPECT_EQ(week_start_key(sh(2024, 5, 6, 12, 0), 0), "2024-05-06");
  EXPECT_EQ(week_start_key(sh(2024, 5, 12, 23, 59), 0), "2024-05-06");
  EXPECT_EQ(week_start_key(sh(2024, 5, 13, 0, 0), 0), "2024-05-13");
  EXPECT_EQ(week_start_key(sh(2024, 5, 6, 5, 0), 6), "2024-04-29");
  EXPECT_EQ(week_start_key(sh(2025, 1, 1, 9, 0), 0), "2024-12-30");
}

TEST(ScheduleTest, LogicalDayStartAndPeriodEnd) {
  TzGuard tz("Asia/Shanghai");
  EXPECT_EQ(logical_day_start_ms(sh(2024, 5, 2, 3, 0), 4), sh(2024, 5, 1, 4, 0));
  EXPECT_EQ(logical_day_start_ms(sh(2024, 5, 2, 4, 0), 4), sh(2024, 5, 2, 4, 0));
  EXPECT_EQ(logical_day_start_ms(sh(2024, 5, 2, 15, 30), 0), sh(2024, 5, 2, 0, 0));

  const int64_t wednesday = sh(2024, 5, 8, 12, 0);
  struct Case {
    const char* kind;
    const char* key;
  };
  const Case cases[] = {
      {"week", "2024-05-12"}, {" week\u3000", "2024-05-12"}, {"Week", "2024-05-08"}, {"month", "2024-05-08"},
      {"", "2024-05-08"},     {"day", "2024-05-08"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(period_end_key(c.kind, wednesday, 0), c.key) << c.kind;
    EXPECT_EQ(normalize_period_kind(c.kind), std::string(c.key) == "2024-05-12" ? "week" : "day");
  }
  // Cut-off 6 at 05:00 on Monday still belongs to the week before.
  EXPECT_EQ(period_end_key("week", sh(2024, 5, 13, 5, 0), 6), "2024-05-12");
}

TEST(ScheduleTest, ParsesDayKeys) {
  TzGuard tz("Asia/Shanghai");
  EXPECT_EQ(parse_day_key("2024-05-02"), sh(2024, 5, 2, 0, 0));
  EXPECT_EQ(parse_day_key("2024-02-29"), sh(2024, 2, 29, 0, 0));
  for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-05-32", "2024/05/02", "2024-05-02x", " 2024-05-02",
                          "2024-5", "abcd-ef-gh", "2024-05-", "2024-005-02"}) {
    EXPECT_FALSE(parse_day_key(bad).has_value()) << bad;
  }
}

TEST(ScheduleTest, ParsesHhmm) {
  struct Case {
    const char* text;
    std::optional<uint32_t> minutes;
  };
  const Case cases[] = {
      {"09:00", 540u},
      {" 9:5 ", 545u},
      {"+9:30", 570u},
      {"00:00", 0u},
      {"23:59", 1439u},
      {"\u300008:15\u3000", 495u},
      {"09:+05", 545u},
      {"0009:0005", 545u},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"12", std::nullopt},
      {"12:00:00", std::nullopt},
      {"12:-1", std::nullopt},
      {"12: 30", std::nullopt},
      {"", std::nullopt},
      {":30", std::nullopt},
      {"12:", std::nullopt},
      {"++9:00", std::nullopt},
      {"4294967296:00", std::nullopt},
      {"1 2:00", std::nullopt},
      {"１２:００", std::nullopt},  // full-width digits are not ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hhmm_minutes(c.text), c.minutes) << c.text;
  }
}

TEST(ScheduleTest, DaySlots) {
  TzGuard tz("Asia/Shanghai");
  struct Case {
    int h, m, s;
    const char* slot;
  };
  const Case cases[] = {
      {4, 59, 59, "night"},   {5, 0, 0, "morning"},    {10, 59, 0, "morning"},   {11, 0, 0, "noon"},
      {13, 59, 0, "noon"},    {14, 0, 0, "afternoon"}, {17, 59, 0, "afternoon"}, {18, 0, 0, "evening"},
      {22, 59, 0, "evening"}, {23, 0, 0, "night"},     {0, 0, 0, "night"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(day_slot_for_ms(sh(2024, 5, 2, c.h, c.m, c.s)), c.slot) << c.h << ":" << c.m;
  }
}

// Sao Paulo moved its clocks from 00:00 to 01:00 on 2018-11-04 (local
// midnight skipped) and from 00:00 back to 23:00 on 2018-02-18 (the hour
// 23:00–23:59 of 2018-02-17 repeated).
TEST(ScheduleTest, SkippedAndRepeatedWallClockTimes) {
  TzGuard tz("America/Sao_Paulo");
  const LocalDate skipped_day{2018, 11, 4};
  EXPECT_FALSE(parse_day_key("2018-11-04").has_value());
  EXPECT_EQ(parse_day_key("2018-11-03"), wall_ms(2018, 11, 3, 0, 0, 0, -3));
  EXPECT_EQ(parse_day_key("2018-11-05"), wall_ms(2018, 11, 5, 0, 0, 0, -2));
  EXPECT_EQ(local_ms_at(skipped_day, 0, 30), 0);
  EXPECT_EQ(local_ms_at(skipped_day, 1, 0), wall_ms(2018, 11, 4, 1, 0, 0, -2));
  EXPECT_TRUE(local_from_naive(skipped_day, 0, 0, 0).empty());

  // The logical day whose start is skipped answers the time it was given.
  const int64_t ten = wall_ms(2018, 11, 4, 10, 0, 0, -2);
  EXPECT_EQ(logical_day_start_ms(ten, 0), ten);
  EXPECT_EQ(logical_day_key(ten, 0), "2018-11-04");
  const int64_t first = wall_ms(2018, 11, 4, 1, 0, 0, -2);
  EXPECT_EQ(logical_day_key(first, 0), "2018-11-04");
  EXPECT_EQ(logical_day_key(first - 1, 0), "2018-11-03");
  EXPECT_EQ(week_start_key(ten, 0), "2018-10-29");

  // Repeated hour: the earlier instant, and the strict form has none.
  const LocalDate repeated_day{2018, 2, 17};
  const auto r = local_from_naive(repeated_day, 23, 30, 0);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], wall_ms(2018, 2, 17, 23, 30, 0, -2));
  EXPECT_EQ(r[1], wall_ms(2018, 2, 17, 23, 30, 0, -3));
  EXPECT_FALSE(unwrap_local_result(r).has_value());
  EXPECT_EQ(unwrap_local_result(local_from_naive(repeated_day, 22, 30, 0)), wall_ms(2018, 2, 17, 22, 30, 0, -2));
  EXPECT_EQ(local_ms_at(repeated_day, 23, 30), r[0]);
  EXPECT_EQ(logical_day_start_ms(wall_ms(2018, 2, 18, 0, 30, 0, -3), 0), wall_ms(2018, 2, 18, 0, 0, 0, -3));

  // A week end six times 24 hours after Monday's midnight lands on the
  // Saturday when the week holds the extra hour.
  EXPECT_EQ(period_end_key("week", wall_ms(2018, 2, 14, 12, 0, 0, -2), 0), "2018-02-17");
  EXPECT_EQ(period_end_key("week", wall_ms(2018, 10, 31, 12, 0, 0, -3), 0), "2018-11-04");
}

TEST(ScheduleTest, SpringForwardInBerlinSkipsTwoOClock) {
  TzGuard tz("Europe/Berlin");
  const LocalDate day{2024, 3, 31};
  EXPECT_EQ(local_ms_at(day, 2, 30), 0);
  EXPECT_EQ(local_ms_at(day, 3, 0), wall_ms(2024, 3, 31, 3, 0, 0, 2));
  EXPECT_EQ(local_ms_at(day, 1, 59), wall_ms(2024, 3, 31, 1, 59, 0, 1));
  EXPECT_EQ(parse_day_key("2024-03-31"), wall_ms(2024, 3, 31, 0, 0, 0, 1));
}

}  // namespace
}  // namespace tide
