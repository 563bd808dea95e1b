#include "host/settings/settings_checks.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

WorkRange range(std::string s, std::string e, bool cross = false) {
  return WorkRange{std::move(s), std::move(e), cross};
}

TEST(WorkRanges, ProblemsByKindAndOverlap) {
  struct Case {
    std::vector<WorkRange> ranges;
    std::vector<SettingsProblem> problems;
  };
  const Case cases[] = {
      {{range("09:00", "12:00"), range("11:00", "18:00")}, {{"work.ranges.1", "时间段之间不能重叠"}}},
      {{range("22:00", "02:00", true), range("01:00", "03:00")}, {{"work.ranges.1", "时间段之间不能重叠"}}},
      {{range("18:00", "09:00")}, {{"work.ranges.0", "结束需晚于开始，跨夜请勾选「跨到次日」"}}},
      {{range("9:00", "09:00")}, {{"work.ranges.0", "开始与结束不能相同"}}},
      {{range("9.00", "10:00")}, {{"work.ranges.0", "时间格式需为 HH:MM"}}},
      {{range("09:00", "12:00"), range("12:00", "18:00")}, {}},
      {{range("x", "y"), range("09:00", "12:00"), range("10:00", "11:00"), range("08:00", "13:00")},
       {{"work.ranges.0", "时间格式需为 HH:MM"},
        {"work.ranges.2", "时间段之间不能重叠"},
        {"work.ranges.3", "时间段之间不能重叠"},
        {"work.ranges.3", "时间段之间不能重叠"}}},
  };
  for (const auto& c : cases) {
    WorkSettings w;
    w.mode = WorkMode::schedule;
    w.ranges = c.ranges;
    EXPECT_EQ(work_range_problems(w), c.problems) << c.ranges.size() << " " << c.ranges[0].start;
    w.mode = WorkMode::unlimited;
    EXPECT_TRUE(work_range_problems(w).empty());
  }
}

}  // namespace
}  // namespace tide
