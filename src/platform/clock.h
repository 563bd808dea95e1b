#pragma once
// Time sources. Rules never read the time themselves: the host asks a Clock
// once per operation and passes `now_ms` down.

#include <cstdint>

namespace tide {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time as epoch milliseconds; may jump (user changes, NTP, sleep).
  virtual std::int64_t now_ms() const = 0;
  // Milliseconds since an arbitrary start; never goes backwards.
  virtual std::int64_t monotonic_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  std::int64_t monotonic_ms() const override;
};

}  // namespace tide
