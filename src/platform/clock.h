#pragma once
// Time sources. Rules never read the time themselves: the host asks a Clock
// once per operation and passes `now_ms` down.

#include <atomic>
#include <cstdint>
#include <mutex>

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
