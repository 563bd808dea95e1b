#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "host/care/quiet.h"
#include "host/emit.h"

namespace tide {
namespace {

// Local wall-clock time to epoch ms in the pinned zone.
int64_t local_ms(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

Settings unlimited(uint8_t cutoff) {
  Settings s;
  s.work.mode = WorkMode::unlimited;
  s.work.dayCutoffHour = cutoff;
  return s;
}

Settings office(std::vector<uint8_t> days) {
  Settings s;
  s.work.mode = WorkMode::schedule;
  s.work.days = std::move(days);
  s.work.ranges = {WorkRange{"13:30", "18:00", false}, WorkRange{"09:00", "12:00", false}};
  return s;
}

TEST(MuteToday, UntilTheNextLogicalDayOrTheNextWorkStart) {
  ZoneGuard zone("Asia/Shanghai");
  // 2026-12-11 is a Friday.
  struct Case {
    const char* what;
    Settings settings;
    int64_t now;
    int64_t want;
  };
  const Case cases[] = {
      {"02:00 cut-off 4", unlimited(4), local_ms(2026, 12, 11, 2, 0), local_ms(2026, 12, 11, 4, 0)},
      {"05:00 cut-off 4", unlimited(4), local_ms(2026, 12, 11, 5, 0), local_ms(2026, 12, 12, 4, 0)},
      {"cut-off 9 uses 6", unlimited(9), local_ms(2026, 12, 11, 5, 0), local_ms(2026, 12, 11, 6, 0)},
      {"cut-off 0 at noon", unlimited(0), local_ms(2026, 12, 11, 12, 0), local_ms(2026, 12, 12, 0, 0)},
      {"Friday 08:00", office({1, 2, 3, 4, 5}), local_ms(2026, 12, 11, 8, 0), local_ms(2026, 12, 11, 9, 0)},
      {"Friday 09:00 exactly", office({1, 2, 3, 4, 5}), local_ms(2026, 12, 11, 9, 0), local_ms(2026, 12, 14, 9, 0)},
      {"Friday 10:00", office({1, 2, 3, 4, 5}), local_ms(2026, 12, 11, 10, 0), local_ms(2026, 12, 14, 9, 0)},
      {"no work days", office({}), local_ms(2026, 12, 11, 10, 0), local_ms(2026, 12, 12, 0, 0)},
      {"only Friday, Friday noon", office({5}), local_ms(2026, 12, 11, 12, 0), local_ms(2026, 12, 18, 9, 0)},
  };
  for (const auto& c : cases) EXPECT_EQ(mute_until(c.settings, c.now), c.want) << c.what;

  Settings manual = unlimited(2);
  manual.work.mode = WorkMode::manual;
  EXPECT_EQ(mute_until(manual, local_ms(2026, 12, 11, 1, 0)), local_ms(2026, 12, 11, 2, 0));
  Settings noRanges = office({1, 2, 3, 4, 5});
  noRanges.work.ranges.clear();  // a schedule without ranges ends at the next logical day
  EXPECT_EQ(mute_until(noRanges, local_ms(2026, 12, 11, 10, 0)), local_ms(2026, 12, 12, 0, 0));
  Settings badStarts = office({1, 2, 3, 4, 5});
  badStarts.work.ranges = {WorkRange{"9am", "18:00", false}};
  EXPECT_EQ(mute_until(badStarts, local_ms(2026, 12, 11, 8, 0)), local_ms(2026, 12, 11, 9, 0));
}

TEST(MuteToday, AWorkStartInASkippedHourTakesTheFirstValidMinute) {
  ZoneGuard zone("America/Sao_Paulo");
  // 2018-11-04 00:00 did not exist there: clocks went from 00:00 to 01:00.
  Settings s = office({0, 1, 2, 3, 4, 5, 6});
  s.work.ranges = {WorkRange{"00:00", "08:00", false}};
  int64_t saturdayNoon = local_ms(2018, 11, 3, 12, 0);
  int64_t want = local_ms(2018, 11, 4, 1, 0);
  EXPECT_EQ(mute_until(s, saturdayNoon), want);
}

}  // namespace
}  // namespace tide
