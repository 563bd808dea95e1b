#include "host/settings/settings_checks.h"

#include <string>
#include <string_view>

#include "core/schedule.h"
#include "host/secrets.h"

namespace tide {

namespace {

constexpr std::string_view kRangeMessages[] = {
    "时间格式需为 HH:MM",
    "开始与结束不能相同",
    "结束需晚于开始，跨夜请勾选「跨到次日」",
    "时间段之间不能重叠",
};

struct ValidRange {
  size_t index;
  int64_t s;
  int64_t e;
};

bool ranges_overlap(const ValidRange& a, const ValidRange& b) {
  return (b.s < a.e && a.s < b.e) || (b.s + 1440 < a.e && a.s < b.e + 1440) || (b.s < a.e + 1440 && a.s + 1440 < b.e);
}

}  // namespace

std::vector<SettingsProblem> work_range_problems(const WorkSettings& work) {
  std::vector<SettingsProblem> out;
  if (work.mode != WorkMode::schedule) return out;
  auto problem = [&](size_t i, int kind) {
    out.push_back(SettingsProblem{"work.ranges." + std::to_string(i), std::string(kRangeMessages[kind])});
  };
  std::vector<ValidRange> valid;
  for (size_t i = 0; i < work.ranges.size(); ++i) {
    const auto& r = work.ranges[i];
    const auto s = parse_hhmm_minutes(r.start);
    const auto e = parse_hhmm_minutes(r.end);
    if (!s || !e) {
      problem(i, 0);
    } else if (*s == *e) {
      problem(i, 1);
    } else if (auto parsed = parse_work_range(r); !parsed) {
      problem(i, 2);
    } else {
      valid.push_back(ValidRange{i, parsed->first, parsed->second});
    }
  }
  for (size_t a = 0; a < valid.size(); ++a)
    for (size_t b = a + 1; b < valid.size(); ++b)
      if (ranges_overlap(valid[a], valid[b])) problem(valid[b].index, 3);
  return out;
}

std::vector<SettingsProblem> settings_problems(const Settings& settings) {
  auto problems = validate_settings(settings);
  auto ranges = work_range_problems(settings.work);
  problems.insert(problems.end(), ranges.begin(), ranges.end());
  auto secrets = secret_character_problems(settings.ai);
  problems.insert(problems.end(), secrets.begin(), secrets.end());
  return problems;
}

}  // namespace tide
