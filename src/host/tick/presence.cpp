#include "host/tick/presence.h"

#include "core/saturating.h"

namespace tide {

namespace {

bool debounced(ActivityState state) { return state == ActivityState::idle || state == ActivityState::away; }

}  // namespace

ActivityState classify_presence(std::optional<std::int64_t> idle_ms, bool asleep, bool locked) {
  if (!idle_ms) return ActivityState::unknown;
  if (asleep) return ActivityState::sleeping;
  if (locked) return ActivityState::locked;
  if (*idle_ms < kIdleAfterMs) return ActivityState::active;
  if (*idle_ms < kAwayAfterMs) return ActivityState::idle;
  return ActivityState::away;
}

ActivityState presence_probe(PresenceTracker& p, std::int64_t now, const PresenceReading& reading) {
  if (p.lastProbeAt >= 1 && sat_sub(now, p.lastProbeAt) >= kSleepGapMs) {
    p.asleep = true;
    p.gap = PresenceGap{p.lastProbeAt, now};
  }
  p.lastProbeAt = now;
  p.probeCount += 1;

  p.idleMs = reading.idleMs;
  p.idleValid = reading.idleMs.has_value();
  if (reading.idleMs && *reading.idleMs < kWakeInputMs) p.asleep = false;

  const ActivityState next = classify_presence(reading.idleMs, p.asleep, reading.locked);
  if (next == p.state) {
    p.pendingState.reset();
    p.pendingSince = 0;
  } else if (!debounced(next)) {
    p.state = next;
    p.pendingState.reset();
    p.pendingSince = 0;
  } else if (p.pendingState != next) {
    p.pendingState = next;
    p.pendingSince = now;
  } else if (sat_sub(now, p.pendingSince) >= kPresenceDebounceMs) {
    p.state = next;
    p.pendingState.reset();
    p.pendingSince = 0;
  }
  return p.state;
}

void presence_detection_off(PresenceTracker& p, std::int64_t now) {
  p.pendingState.reset();
  p.pendingSince = 0;
  p.state = ActivityState::unknown;
  p.asleep = false;
  p.idleMs.reset();
  p.gap.reset();
  p.lastProbeAt = now;
}

}  // namespace tide
