#include "core/day_key.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tide {

namespace {

constexpr int kMinYear = -262144;
constexpr int kMaxYear = 262143;

bool localtime_of(std::int64_t secs, std::tm& out) {
  const auto t = static_cast<std::time_t>(secs);
  return localtime_r(&t, &out) != nullptr;
}

}  // namespace

std::int64_t days_from_civil(const LocalDate& d) {
  std::int64_t y = d.year;
  const std::int64_t m = d.month;
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

LocalDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

LocalDate add_days(const LocalDate& d, std::int64_t n) { return civil_from_days(days_from_civil(d) + n); }

std::optional<LocalDateTime> local_from_ms(std::int64_t ms) {
  const std::int64_t secs = floor_div(ms, 1000);
  std::int64_t rem = ms % 1000;
  if (rem < 0) rem += 1000;
  std::tm tm{};
  if (!localtime_of(secs, tm)) return std::nullopt;
  const long long year = static_cast<long long>(tm.tm_year) + 1900;
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  LocalDateTime out;
  out.date = {static_cast<int>(year), tm.tm_mon + 1, tm.tm_mday};
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.millisecond = static_cast<int>(rem);
  out.weekday = tm.tm_wday;
  out.utcOffsetS = tm.tm_gmtoff;
  return out;
}

std::string format_day_key(const LocalDate& d) {
  char buf[32];
  if (d.year >= 0 && d.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  } else if (d.year > 9999) {
    std::snprintf(buf, sizeof buf, "+%d-%02d-%02d", d.year, d.month, d.day);
  } else {
    std::snprintf(buf, sizeof buf, "-%04d-%02d-%02d", -d.year, d.month, d.day);
  }
  return buf;
}

std::string date_key(std::int64_t ms) {
  const auto lt = local_from_ms(ms);
  if (!lt) return {};
  return format_day_key(lt->date);
}

std::vector<std::int64_t> local_from_naive(const LocalDate& d, int hour, int minute, int second) {
  std::vector<std::int64_t> found;
  if (d.year < kMinYear || d.year > kMaxYear) return found;
  const std::int64_t g = days_from_civil(d) * 86400 + hour * 3600 + minute * 60 + second;
  long offsets[3];
  int n = 0;
  for (std::int64_t probe : {g - 86400, g, g + 86400}) {
    std::tm tm{};
    if (!localtime_of(probe, tm)) continue;
    if (std::find(offsets, offsets + n, tm.tm_gmtoff) == offsets + n) offsets[n++] = tm.tm_gmtoff;
  }
  for (int k = 0; k < n; ++k) {
    const std::int64_t cand = g - offsets[k];
    std::tm tm{};
    if (!localtime_of(cand, tm)) continue;
    if (tm.tm_year + 1900LL == d.year && tm.tm_mon + 1 == d.month && tm.tm_mday == d.day && tm.tm_hour == hour &&
        tm.tm_min == minute && tm.tm_sec == second) {
      if (std::find(found.begin(), found.end(), cand * 1000) == found.end()) found.push_back(cand * 1000);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::int64_t local_ms_at(const LocalDate& d, int hour, int minute) {
  const auto all = local_from_naive(d, hour, minute, 0);
  return all.empty() ? 0 : all.front();
}

}  // namespace tide
