// Local calendar helpers in the system time zone: instants to local dates
// and day keys ("%Y-%m-%d"), and local wall-clock times back to instants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tide {

// Division rounding toward negative infinity (instants before 1970 fall on earlier days).
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct LocalDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  bool operator==(const LocalDate&) const = default;
};

struct LocalDateTime {
  LocalDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;  // Sunday 0 … Saturday 6
  long utcOffsetS = 0;
};

// The local date-time of an epoch-millisecond instant, or none when the
// instant lies outside the representable calendar.
std::optional<LocalDateTime> local_from_ms(std::int64_t ms);

// "%Y-%m-%d" (years beyond 9999 carry a sign, as do years before 0).
std::string format_day_key(const LocalDate& d);

// Day key of the local date of `ms` (no day cut-off); "" when it cannot be placed.
std::string date_key(std::int64_t ms);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(const LocalDate& d);
LocalDate civil_from_days(std::int64_t days);
LocalDate add_days(const LocalDate& d, std::int64_t n);

// Every instant (epoch ms, ascending) whose local wall-clock time is the
// given one: none when it is skipped, two when it is repeated.
std::vector<std::int64_t> local_from_naive(const LocalDate& d, int hour, int minute, int second);

// The instant of `hour:minute` on `d`, the earlier one when repeated, 0 when
// that wall-clock time does not exist.
std::int64_t local_ms_at(const LocalDate& d, int hour, int minute);

}  // namespace tide
