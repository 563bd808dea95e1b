#include "testing/fake_clock.h"

#include <cstdint>
#include <mutex>

namespace tide {

namespace {

// Scripted times come from outside (harness input); never overflow on them.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

}  // namespace

void FakeClock::set_now(std::int64_t ms) {
  std::lock_guard lock(mutex_);
  std::int64_t previous = wall_.exchange(ms);
  if (ms > previous) {
    std::int64_t forward = 0;
    if (__builtin_sub_overflow(ms, previous, &forward)) forward = INT64_MAX;
    mono_.store(saturating_add(mono_.load(), forward));
  }
}

void FakeClock::advance(std::int64_t ms) {
  std::lock_guard lock(mutex_);
  wall_.store(saturating_add(wall_.load(), ms));
  if (ms > 0) mono_.store(saturating_add(mono_.load(), ms));
}

}  // namespace tide
