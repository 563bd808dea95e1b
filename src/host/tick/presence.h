#pragma once
// Presence from the idle time and the screen lock: the classification, the
// debounce of idle and away, sleep gaps and the "asleep until input" rule.
// Pure functions over the tracker; the tick reads the probes and hands in
// their answers.

#include <cstdint>
#include <optional>

#include "host/runtime.h"

namespace tide {

inline constexpr std::int64_t kIdleAfterMs = 180'000;       // no input this long: idle
inline constexpr std::int64_t kAwayAfterMs = 300'000;       // and this long: away
inline constexpr std::int64_t kSleepGapMs = 90'001;         // between two probes: the machine slept
inline constexpr std::int64_t kPresenceDebounceMs = 5'000;  // idle and away must hold this long
inline constexpr std::int64_t kWakeInputMs = 5'000;         // input this recent ends "asleep"

// What the probes said this tick. `idleMs` is none when the idle read failed.
struct PresenceReading {
  std::optional<std::int64_t> idleMs;
  bool locked = false;
};

// Away from the desk: away, locked or asleep.
inline bool is_gone(ActivityState s) {
  return s == ActivityState::away || s == ActivityState::locked || s == ActivityState::sleeping;
}

// The state the readings stand for, before the debounce: unknown without an
// idle time; otherwise sleeping while asleep, locked, then by idle time.
ActivityState classify_presence(std::optional<std::int64_t> idle_ms, bool asleep, bool locked);

// One presence probe with detection on: notes a sleep gap (left in
// `tracker.gap` for the tick to hand on), records the readings, classifies
// and debounces. Returns the adopted state (`tracker.state`).
ActivityState presence_probe(PresenceTracker& tracker, std::int64_t now, const PresenceReading& reading);

// Detection switched off: everything forgotten, the state unknown.
void presence_detection_off(PresenceTracker& tracker, std::int64_t now);

}  // namespace tide
