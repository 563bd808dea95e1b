// The quiet modes: pause, meeting, mute for the day, snooze, manual session,
// resume everything.
#pragma once

#include <cstdint>
#include <optional>

#include "host/emit.h"

namespace tide {

// Each answers the emitted snapshot or an error text.
OpResult apply_paused(Host& host, bool paused);
OpResult apply_resume_all(Host& host);
OpResult apply_mute_today(Host& host);
OpResult apply_meeting(Host& host, bool meeting, std::optional<uint32_t> minutes);
OpResult apply_manual_session(Host& host, bool active);
OpResult apply_snooze(Host& host, uint32_t minutes);

// The end of a mute started at `now` (local time in the system zone). Pure.
int64_t mute_until(const Settings& settings, int64_t now);

}  // namespace tide
