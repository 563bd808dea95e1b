// The three lines a trip brings home when no AI draft was written: a scene
// of the place at that hour, a thought on work and rest, and a closing line
// (or a line about the user's own day when context signals are allowed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/day_key.h"
#include "store/store_data.h"

namespace tide {

inline constexpr std::string_view kTripLinesTemplate = "travel_v1";

// The souvenir and line family of a place category: the category when it is
// one of "old", "high", "water", "green", "museum", else "city".
std::string_view place_family(std::string_view category);

// Everything the line choice depends on, already worked out.
struct TripLineInputs {
  uint64_t hash = 0;                   // FNV-1a 64 of "{name}|{endsAt}|{visitNo}|{distanceM}"
  std::optional<LocalDateTime> local;  // endsAt in local time; none when it cannot be placed
  std::string_view category;
  uint32_t visitNo = 0;
  uint32_t distanceM = 0;
  Profile profile = Profile::office;
  std::optional<std::string_view> contextLine;  // replaces the closing line
};

// [scene, reflection, closing or context line].
std::vector<std::string> choose_trip_lines(const TripLineInputs& in);

// The slot records of one day, in list order.
std::vector<const ContextSlotAggregate*> context_slots_of_day(const std::vector<ContextSlotAggregate>& slots,
                                                              std::string_view dayKey);

// Sum of activeSec over the "night" slots (wrapping in 32 bits).
uint32_t night_active_seconds(const std::vector<const ContextSlotAggregate*>& slots);

// The line about the user's day that the slots of one day call for, if any.
std::optional<std::string_view> context_line_for_day(const std::vector<const ContextSlotAggregate*>& slots);

// The lines of a trip being settled, from the document (read only).
std::vector<std::string> compose_trip_lines(const StoreData& doc, const Trip& trip);

}  // namespace tide
