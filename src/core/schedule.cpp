#include "core/schedule.h"

#include "core/saturating.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/text.h"

namespace tide {
namespace {

constexpr int32_t kMaxYear = 262'143;

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return out;
}

// The fallback date when an instant cannot be placed: the epoch's local date.
LocalDate fallback_date() {
  if (auto lt = local_from_ms(0)) return lt->date;
  return LocalDate{};
}

std::optional<LocalDate> local_date_of(int64_t ms) {
  auto lt = local_from_ms(ms);
  if (!lt) return std::nullopt;
  return lt->date;
}

bool parse_unsigned_part(std::string_view part, uint32_t& out) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return false;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
  }
  uint64_t value = 0;
  for (char c : part) {
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

bool parse_digits(std::string_view s, size_t min_len, size_t max_len, int64_t& out) {
  if (s.size() < min_len || s.size() > max_len) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool is_valid_date(const LocalDate& d) {
  if (d.year > kMaxYear || d.year < -kMaxYear) return false;
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = kDays[d.month - 1];
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  if (d.month == 2 && leap) max = 29;
  return d.day <= max;
}

std::string local_date_key(int64_t ms) { return format_day_key(local_date_of(ms).value_or(fallback_date())); }

std::string logical_day_key(int64_t ms, uint8_t cutoff_hour) {
  const int64_t h = capped_cutoff(cutoff_hour);
  const int64_t shifted = saturating_sub(ms, h * kMsPerHour);
  return format_day_key(local_date_of(shifted).value_or(fallback_date()));
}

LocalDate logical_date(int64_t ms, uint8_t cutoff_hour) {
  const int64_t h = capped_cutoff(cutoff_hour);
  return local_date_of(saturating_sub(ms, h * kMsPerHour)).value_or(fallback_date());
}

std::optional<DayReach> logical_day_reach(int64_t at, uint8_t cutoff_hour) {
  constexpr int64_t kReachMs = 3 * kMsPerDay;
  const uint8_t h = capped_cutoff(cutoff_hour);
  const int64_t shifted = saturating_sub(at, int64_t{h} * kMsPerHour);
  const auto date = local_date_of(shifted);
  if (!date || *date == fallback_date()) return std::nullopt;
  return DayReach{sat_sub(at, kReachMs), sat_add(at, kReachMs), *date, h};
}

std::string week_start_key(int64_t ms, uint8_t hours) {
  const int64_t shifted = saturating_sub(ms, int64_t{hours} * kMsPerHour);
  const LocalDate date = local_date_of(shifted).value_or(fallback_date());
  const int64_t days = days_from_civil(date);
  // 1970-01-01 was a Thursday: Monday-based index of a day number.
  const int64_t since_monday = ((days + 3) % 7 + 7) % 7;
  return format_day_key(civil_from_days(days - since_monday));
}

int64_t logical_day_start_ms(int64_t ms, uint8_t hours) {
  const int64_t shifted = saturating_sub(ms, int64_t{hours} * kMsPerHour);
  const LocalDate date = local_date_of(shifted).value_or(fallback_date());
  const auto r = local_from_naive(date, hours, 0, 0);
  if (r.empty()) return ms;
  return r.front();
}

std::optional<LocalDate> parse_day_key_date(std::string_view key) {
  // Year: optional sign and digits; month and day one or two digits.
  size_t pos = 0;
  bool negative = false;
  if (!key.empty() && (key[0] == '+' || key[0] == '-')) {
    negative = key[0] == '-';
    pos = 1;
  }
  const size_t dash1 = key.find('-', pos);
  if (dash1 == std::string_view::npos) return std::nullopt;
  const size_t dash2 = key.find('-', dash1 + 1);
  if (dash2 == std::string_view::npos) return std::nullopt;
  int64_t y = 0, m = 0, d = 0;
  if (!parse_digits(key.substr(pos, dash1 - pos), 1, 6, y) ||
      !parse_digits(key.substr(dash1 + 1, dash2 - dash1 - 1), 1, 2, m) ||
      !parse_digits(key.substr(dash2 + 1), 1, 2, d)) {
    return std::nullopt;
  }
  LocalDate date{static_cast<int>(negative ? -y : y), static_cast<int>(m), static_cast<int>(d)};
  if (!is_valid_date(date)) return std::nullopt;
  return date;
}

std::optional<int64_t> parse_day_key(std::string_view key) {
  auto date = parse_day_key_date(key);
  if (!date) return std::nullopt;
  return unwrap_local_result(local_from_naive(*date, 0, 0, 0));
}

std::optional<int64_t> unwrap_local_result(const std::vector<int64_t>& instants) {
  if (instants.size() != 1) return std::nullopt;
  return instants.front();
}

std::string normalize_period_kind(std::string_view kind) { return trim_unicode(kind) == "week" ? "week" : "day"; }

std::string period_end_key(std::string_view kind, int64_t ms, uint8_t cutoff_hour) {
  const uint8_t h = capped_cutoff(cutoff_hour);
  if (normalize_period_kind(kind) == "day") return logical_day_key(ms, h);
  const auto monday = parse_day_key(week_start_key(ms, h));
  if (!monday) return logical_day_key(ms, h);
  // Six times 24 hours, not six calendar days.
  const std::string end = date_key(*monday + 6 * kMsPerDay);
  return end.empty() ? logical_day_key(ms, h) : end;
}

std::optional<uint32_t> parse_hhmm_minutes(std::string_view text) {
  const std::string_view t = trim_unicode(text);
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hh = t.substr(0, colon);
  const std::string_view mm = t.substr(colon + 1);
  if (mm.find(':') != std::string_view::npos) return std::nullopt;
  uint32_t h = 0, m = 0;
  if (!parse_unsigned_part(hh, h) || !parse_unsigned_part(mm, m)) {
    return std::nullopt;
  }
  if (h >= 24 || m >= 60) return std::nullopt;
  return h * 60 + m;
}

std::string_view day_slot_for_ms(int64_t ms) {
  auto lt = local_from_ms(ms);
  if (!lt) return "morning";
  const int h = lt->hour;
  if (h >= 5 && h <= 10) return "morning";
  if (h >= 11 && h <= 13) return "noon";
  if (h >= 14 && h <= 17) return "afternoon";
  if (h >= 18 && h <= 22) return "evening";
  return "night";
}

}  // namespace tide
