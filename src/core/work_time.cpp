#include "core/schedule.h"

#include "store/store_data.h"

namespace tide {

std::optional<std::pair<uint32_t, uint32_t>> parse_work_range(const WorkRange& r) {
  const auto s = parse_hhmm_minutes(r.start);
  const auto e = parse_hhmm_minutes(r.end);
  if (!s || !e) return std::nullopt;
  if (*s == *e) return std::nullopt;
  const uint32_t end = r.crossMidnight ? *e + 1440 : *e;
  if (*s >= end) return std::nullopt;
  return std::pair{*s, end};
}

bool in_work_time(const WorkSettings& work, int64_t ms, bool manual_session) {
  if (work.mode == WorkMode::unlimited) return true;
  if (work.mode == WorkMode::manual) return manual_session;
  const auto lt = local_from_ms(ms);
  if (!lt) return false;
  const auto u = static_cast<uint32_t>(lt->hour * 60 + lt->minute);
  const auto d = static_cast<uint32_t>(lt->weekday);
  const uint32_t y = d == 0 ? 6 : d - 1;
  auto has_day = [&](uint32_t day) {
    for (auto w : work.days) {
      if (static_cast<uint32_t>(w) == day) return true;
    }
    return false;
  };
  for (const WorkRange& r : work.ranges) {
    const auto parsed = parse_work_range(r);
    if (!parsed) continue;
    const auto [s, e] = *parsed;
    if (!r.crossMidnight) {
      if (has_day(d) && s <= u && u < e) return true;
    } else {
      if (has_day(d) && u >= s) return true;
      if (has_day(y) && u < e - 1440) return true;
    }
  }
  return false;
}

}  // namespace tide
