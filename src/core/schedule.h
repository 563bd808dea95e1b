#pragma once
// The calendar of the companion: epoch milliseconds to local dates in the
// system time zone, the logical day (which starts at a cut-off hour), the
// Monday week, period ends, "HH:MM" parsing, work time and day slots.
//
// The time zone is the process's (TZ, read through localtime_r). Each
// conversion from a wall-clock time back to an instant settles skipped and
// repeated hours in its own documented way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/day_key.h"

namespace tide {

inline constexpr int64_t kMsPerHour = 3'600'000;
inline constexpr int64_t kMsPerDay = 86'400'000;

// Local date key, no cut-off. An instant that cannot be placed takes the
// date of the epoch (these rules never read the clock).
std::string local_date_key(int64_t ms);
// Day key of (ms − min(cutoff, 6) h), the subtraction saturating.
std::string logical_day_key(int64_t ms, uint8_t cutoff_hour);
// The date whose key logical_day_key gives.
LocalDate logical_date(int64_t ms, uint8_t cutoff_hour);

// The instants that can share a logical day with one instant. Local time
// strays at most about a day from UTC, and no local date lasts two days, so
// instants more than three days apart never share a day: a scan for "the day
// of now" places only the instants within reach in local time.
struct DayReach {
  int64_t from = 0;
  int64_t to = 0;
  LocalDate date;
  uint8_t cutoff = 0;
  // logical_day_key(ms, cutoff) == logical_day_key(at, cutoff), exactly.
  bool holds(int64_t ms) const { return ms >= from && ms <= to && logical_date(ms, cutoff) == date; }
};
// None when the day of `at` is the date that an instant which cannot be
// placed takes (the epoch's): then no instant is out of reach.
std::optional<DayReach> logical_day_reach(int64_t at, uint8_t cutoff_hour);

// Monday of the week holding the local date of (ms − hours h); hours unchanged.
std::string week_start_key(int64_t ms, uint8_t hours);
// Start of the logical day holding ms: that date at hours:00 (earlier instant
// when repeated; ms itself when that wall-clock time is skipped).
int64_t logical_day_start_ms(int64_t ms, uint8_t hours);

// Local midnight of a "%Y-%m-%d" key; none unless that midnight exists once.
std::optional<int64_t> parse_day_key(std::string_view key);
std::optional<LocalDate> parse_day_key_date(std::string_view key);
bool is_valid_date(const LocalDate& d);

// The single instant of a local wall-clock time (local_from_naive), when
// there is exactly one.
std::optional<int64_t> unwrap_local_result(const std::vector<int64_t>& instants);

// "week" when the trimmed text is exactly "week", else "day".
std::string normalize_period_kind(std::string_view kind);
std::string period_end_key(std::string_view kind, int64_t ms, uint8_t cutoff_hour);

// Minutes of the day of an "HH:MM" text, or none.
std::optional<uint32_t> parse_hhmm_minutes(std::string_view text);

struct WorkRange;
struct WorkSettings;

// (start minute, end minute) of a range, the end carried past 1440 when it
// crosses midnight; none when invalid.
std::optional<std::pair<uint32_t, uint32_t>> parse_work_range(const WorkRange& r);

// Whether the time lies in work time: always in "unlimited" mode, the manual
// flag in "manual" mode, the ranges on the listed weekdays in "schedule".
bool in_work_time(const WorkSettings& work, int64_t ms, bool manual_session);

// One of "morning", "noon", "afternoon", "evening", "night".
std::string_view day_slot_for_ms(int64_t ms);

// min(cutoff, 6): the cap every caller applies.
inline uint8_t capped_cutoff(uint8_t cutoff_hour) { return cutoff_hour > 6 ? uint8_t{6} : cutoff_hour; }

}  // namespace tide
