#pragma once
// The clock the tests, the harness and the benchmarks drive by hand.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace tide {

// A clock that only moves when told to. The monotonic reading follows every
// forward move of the wall clock and ignores backward ones, like a real
// machine whose wall clock is set back.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_ms = 0, std::int64_t monotonic_start_ms = 0)
      : wall_(start_ms), mono_(monotonic_start_ms) {}

  std::int64_t now_ms() const override { return wall_.load(); }
  std::int64_t monotonic_ms() const override { return mono_.load(); }

  // Sets the wall clock; the monotonic clock moves by the forward part.
  void set_now(std::int64_t ms);
  // Moves both clocks by `ms` (the monotonic one only when `ms` > 0).
  void advance(std::int64_t ms);

 private:
  std::mutex mutex_;  // keeps the two readings moving together
  std::atomic<std::int64_t> wall_;
  std::atomic<std::int64_t> mono_;
};

}  // namespace tide
