#include "core/travel/candidates.h"

#include <algorithm>

#include "core/places/precision.h"
#include "core/travel/bands.h"
#include "core/travel/geo.h"

namespace tide {

std::optional<TravelCandidate> evaluate_candidate(const HomeFix& origin, uint64_t stage, bool firstTrip,
                                                  const PlaceSnapshot& place) {
  const uint32_t d = distance_m(origin.lat, origin.lon, place.lat, place.lon);
  const DistanceBand* band = band_for_distance(d);
  if (!band) return std::nullopt;
  // A rough built-in position says nothing about a trip this short.
  if (too_near_for_position(place_nearest_m(place), d)) return std::nullopt;
  TravelCandidate c;
  c.provider = place.provider;
  c.providerId = place.providerId;
  c.name = place.name;
  c.category = place.category;
  c.lat = place.lat;
  c.lon = place.lon;
  c.admin = place.admin;
  c.country = place.country;
  c.distanceM = d;
  c.bearingDeg = bearing_degrees(origin.lat, origin.lon, place.lat, place.lon);
  c.band = band->band;
  c.cost = trip_cost_for_distance(d, firstTrip).value_or(band->cost);
  c.durationMs = band->durationMs;
  c.unlocked = place_within_reach(stage, d, place);
  return c;
}

std::vector<TravelCandidate> build_trip_candidates(const HomeFix& origin, uint64_t stage,
                                                   const std::vector<PlaceSnapshot>& places, bool firstTrip) {
  std::vector<TravelCandidate> out;
  out.reserve(places.size());
  for (const auto& p : places)
    if (auto c = evaluate_candidate(origin, stage, firstTrip, p)) out.push_back(std::move(*c));
  std::stable_sort(out.begin(), out.end(), [](const TravelCandidate& a, const TravelCandidate& b) {
    if (a.unlocked != b.unlocked) return a.unlocked;  // the places it can go to first
    return a.distanceM < b.distanceM;
  });
  return out;
}

}  // namespace tide
