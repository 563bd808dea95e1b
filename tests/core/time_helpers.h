#pragma once
// Expected instants computed with the C library's timegm and a known zone
// offset, independently of the code under test.

#include <cstdint>
#include <ctime>

namespace tide::testing {

// Epoch ms of a wall-clock time in a zone at a fixed UTC offset (hours).
inline int64_t wall_ms(int y, int mo, int d, int h, int mi, int s, double offset_hours) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  const int64_t utc = static_cast<int64_t>(timegm(&tm));
  return (utc - static_cast<int64_t>(offset_hours * 3600)) * 1000;
}

// Asia/Shanghai: UTC+8 all year, no daylight saving since 1991.
inline int64_t sh(int y, int mo, int d, int h, int mi, int s = 0) { return wall_ms(y, mo, d, h, mi, s, 8); }

}  // namespace tide::testing
