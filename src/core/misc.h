#pragma once
// The pet's diary lines, the companion line that answers a care record and
// the idle activity that rotates through the day.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/idle_activity.h"  // idle_activity_pick
#include "store/store_data.h"

namespace tide {

inline constexpr std::size_t kMaxPetDailyLines = 40;

std::string companion_line_for_care(const std::vector<CareType>& types);

// Replaces a line with the same id, appends, keeps the newest 40.
PetState push_pet_daily_line(const PetState& pet, DailyEvent line);
// The id of a care record's diary line: "care_{eventId}". Built only here, so
// adding and removing the line cannot disagree on it.
std::string care_daily_line_id(std::string_view event_id);
// Without the line of the care record `event_id` (the record's own id).
PetState remove_event_daily_line(const PetState& pet, std::string_view event_id);

// Sets life when it was never set (version 0).
void init_pet_life(PetState& pet, int64_t now_ms);

}  // namespace tide
