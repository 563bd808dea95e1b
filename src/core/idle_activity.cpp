#include "core/idle_activity.h"

#include <array>
#include <string_view>

#include "core/day_key.h"

namespace tide {

namespace {

constexpr std::int64_t kSlotMs = 480'000;
constexpr std::array<std::string_view, 4> kRotation{"read", "gaze", "idle", "nap"};

}  // namespace

PetLife idle_activity_pick(std::int64_t t, std::optional<std::string> lastReturnedTripId) {
  PetLife life;
  life.version = 1;
  life.lastReturnedTripId = std::move(lastReturnedTripId);
  const auto lt = local_from_ms(t);
  if (!lt) return life;
  const int secs = lt->hour * 3600 + lt->minute * 60 + lt->second;
  const LocalDate d = lt->date;
  if (secs >= 7 * 3600 && secs < 22 * 3600 + 30 * 60) {
    const std::int64_t s = local_ms_at(d, 7, 0);
    const std::int64_t k = floor_div(t - s, kSlotMs);
    const std::int64_t idx = ((k % 4) + 4) % 4;
    life.activity = std::string(kRotation[static_cast<std::size_t>(idx)]);
    life.cycleIndex = static_cast<std::uint32_t>(idx);
    life.startedAt = s + k * kSlotMs;
    life.endsAt = life.startedAt + kSlotMs;
  } else if (secs >= 22 * 3600 + 30 * 60) {
    life.activity = "nap";
    life.cycleIndex = 3;
    life.startedAt = local_ms_at(d, 22, 30);
    life.endsAt = local_ms_at(add_days(d, 1), 7, 0);
  } else {
    life.activity = "nap";
    life.cycleIndex = 3;
    life.startedAt = local_ms_at(add_days(d, -1), 22, 30);
    life.endsAt = local_ms_at(d, 7, 0);
  }
  return life;
}

}  // namespace tide
