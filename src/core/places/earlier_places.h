// Built-in places stored by an earlier build of the index. Those builds
// named a place by its record's ordinal ("overture/16"), which a rebuild
// gives to another record; this build names it by its stable id. A stored
// place is found again by the ordinal, its name and its position, and then
// carries the id of the same record here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "poi_index/poi_identity.h"
#include "store/travel_records.h"

namespace tide {

// The providerId of the same place in this build for a place stored as
// "overture/{ordinal}" by an earlier build: the record at that ordinal of
// the newest earlier build whose name has the place's name and whose
// position lies within 200 m of the place's; none when no earlier record
// fits or the record has no place here.
std::optional<std::string> earlier_place_id(const PoiEarlier& earlier, const PoiIds& ids, const PlaceSnapshot& place);

// Every such place of the travel record (kept places, the trip under way,
// past trips) given its id in this build, and the souvenirs of those places
// filed under the new key; only the ids change. Answers how many places
// changed. With the built-in tables, or the given ones.
std::size_t resolve_earlier_places(TravelState& travel);
std::size_t resolve_earlier_places(TravelState& travel, const PoiEarlier& earlier, const PoiIds* ids);

}  // namespace tide
