// How far the position of a built-in place can be trusted. Most places of
// the index sit on the seat of their county, prefecture or province (1.5 to
// 50 km off); only a few sit on the town or village they are named after.
// A seat's point must never be shown as a short trip.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "store/travel_records.h"

namespace tide {

// A place known only to its seat is not offered at this distance or nearer.
inline constexpr uint32_t kSeatNearestM = 30'000;

// One byte per index record, in record order: 1 placed, 0 on a seat. Empty
// when the index in use is not the built-in one (its positions are taken as
// they are).
struct PoiPrecision {
  std::string_view flags;
};

// "TWPREC1\0", a little-endian count, then the flags; none when the header
// is short or the count does not match the bytes that follow.
std::optional<PoiPrecision> poi_precision_open(std::string_view blob);

// The process-wide table for the index in use.
const PoiPrecision& poi_precision();

// The record sits on a seat (false for a record the table does not cover).
bool poi_on_seat(const PoiPrecision& precision, uint64_t ordinal);

// A built-in index place ("overture/N") known only to its seat.
bool place_on_seat(const PoiPrecision& precision, const PlaceSnapshot& place);
bool place_on_seat(const PlaceSnapshot& place);

// The place's position cannot support a trip of this distance.
inline bool too_near_for_seat(bool onSeat, uint32_t distanceM) { return onSeat && distanceM <= kSeatNearestM; }

}  // namespace tide
