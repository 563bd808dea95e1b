// How the otter picks a destination by itself: the sources of a random trip
// (world landmarks, the built-in index, a live map search) and the one pick
// rule over a candidate list. Pure: the live search's request is the
// caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/places/city_table.h"
#include "core/places/precision.h"
#include "poi_index/poi_index.h"
#include "store/travel_records.h"

namespace tide {

inline constexpr std::string_view kNothingScenicNearby =
    "附近暂时没有找到合适的风景地点；可以检查网络或先更换出发城市再试";

// The gate sentence when vitality cannot pay for a trip, else none.
std::optional<std::string> random_trip_gate(int64_t vitality, bool firstTrip);

// False for a name ending in 区 or 县 (3 bytes or more) or 街道 (6 or more).
bool passes_suffix_test(std::string_view name);

struct VisitedPlace {
  PlaceSnapshot place;
  int64_t endsAt = 0;
};
// Every settled trip's place with its end.
std::vector<VisitedPlace> visited_places(const std::vector<Trip>& trips);

// The pick: the unvisited candidates by providerId in byte order, the one
// at seed mod their count; when all are visited, the one visited longest
// ago. Candidates are compared only with visits whose latitude lies close
// enough to be the same place, or whose key is the same.
std::optional<PlaceSnapshot> pick_trip_place(const std::vector<PlaceSnapshot>& candidates,
                                             const std::vector<VisitedPlace>& visited, uint64_t seed);

// Landmarks that today's vitality can pay for from home (no radius test).
std::vector<PlaceSnapshot> affordable_landmarks(double homeLat, double homeLon, int64_t vitality, bool firstTrip);

// Index records worth a trip: category 0..4, score ≥ 70, the suffix test,
// 100 m ≤ distance ≤ radius, not nearer than the position supports, and
// affordable. Without a precision table every position counts as exact.
std::vector<PlaceSnapshot> scenic_index_places(const PoiIndex& index, double homeLat, double homeLon, uint32_t radiusM,
                                               int64_t vitality, bool firstTrip);
std::vector<PlaceSnapshot> scenic_index_places(const PoiIndex& index, const PoiPrecision& precision, double homeLat,
                                               double homeLon, uint32_t radiusM, int64_t vitality, bool firstTrip);

// The candidate refresh's index places: category 0..5, any score,
// 100 m ≤ distance ≤ radius, not nearer than the position supports.
std::vector<PlaceSnapshot> refresh_index_places(const PoiIndex& index, const PoiPrecision& precision, double homeLat,
                                                double homeLon, uint32_t radiusM);

// How far today's vitality carries a live search.
uint32_t live_search_reach(int64_t vitality, bool firstTrip);

struct SearchCentre {
  double lat = 0;
  double lon = 0;
};
// Home alone for the local scope or a limit within 25 km; else the built-in
// cities within limit − 25 km of home (home when there are none).
std::vector<SearchCentre> live_search_centres(std::string_view scope, uint32_t limitM, double homeLat, double homeLon);

// The live search's places narrowed: the five scenic categories and the
// suffix test, Chinese names only when there is one, within the radius from
// home and affordable.
std::vector<PlaceSnapshot> live_search_keep(const std::vector<PlaceSnapshot>& found, double homeLat, double homeLon,
                                            uint32_t radiusM, int64_t vitality, bool firstTrip);

// An index place gets the nearest built-in city within 80 km as its admin
// and "中国" as its country when it has none.
void complete_picked_place(PlaceSnapshot& place);

}  // namespace tide
