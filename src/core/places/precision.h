// How far the position of a built-in place can be trusted. Most places of
// the index sit on the seat of their county, prefecture or province (1.5 to
// 50 km off); a few sit on the town or village they are named after (up to
// about 7 km off). Neither point may be shown as a trip shorter than its
// error allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "poi_index/poi_identity.h"
#include "store/travel_records.h"

namespace tide {

// A place known only to its seat is not offered at this distance or nearer;
// one placed on its town or village not at this one.
inline constexpr uint32_t kSeatNearestM = 30'000;
inline constexpr uint32_t kPlacedNearestM = 15'000;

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

// The distance at or below which the record's position says nothing about
// a trip: 30 km on a seat, 15 km placed, 0 for a record the table does not
// cover.
uint32_t poi_nearest_m(const PoiPrecision& precision, uint64_t ordinal);

// The same for a stored built-in place (provider "overture"), 0 for any
// other. With the index's ids, the place is known by its stable id: placed
// only while it still sits within 200 m of its record's position (a place
// kept from an earlier build may sit on the seat its record has left), a
// seat everywhere else, and so is an id this index does not know (an
// earlier build's ordinal that could not be resolved). Without ids the id
// is the ordinal.
uint32_t place_nearest_m(const PoiPrecision& precision, const PoiIds* ids, const PlaceSnapshot& place);
uint32_t place_nearest_m(const PlaceSnapshot& place);

// The position cannot support a trip of this distance.
inline bool too_near_for_position(uint32_t nearestM, uint32_t distanceM) {
  return nearestM > 0 && distanceM <= nearestM;
}

}  // namespace tide
