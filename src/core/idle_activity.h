// The otter's idle activity by local time of day: an 8-minute rotation of
// reading, gazing, idling and napping from 07:00 to 22:29, a nap overnight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tide {

// The pet's idle activity record (`life` of the pet state). Its JSON mapping
// is declared with the other pet records in store/pet_records.h.
struct PetLife {
  std::uint32_t version = 0;  // 0: never set
  std::string activity;       // "read", "gaze", "idle", "nap" or ""
  std::int64_t startedAt = 0;
  std::int64_t endsAt = 0;
  std::uint32_t cycleIndex = 0;  // 0..3
  std::optional<std::string> lastReturnedTripId;
  bool operator==(const PetLife&) const = default;
};

PetLife idle_activity_pick(std::int64_t t, std::optional<std::string> lastReturnedTripId);

}  // namespace tide
