#include "core/travel/bands.h"

#include <charconv>
#include <cmath>

#include "core/text.h"
#include "core/travel/geo.h"

namespace tide {

const DistanceBand* band_for_distance(uint32_t distanceM) {
  for (const auto& b : kDistanceBands)
    if (distanceM >= b.fromM && distanceM <= b.toM) return &b;
  return nullptr;
}

uint32_t stage_reach_m(uint64_t stage) { return kStageReach[stage > 4 ? 4 : stage].reachM; }

std::string_view random_trip_scope(uint64_t stage) { return kStageReach[stage > 4 ? 4 : stage].scope; }

uint32_t random_trip_radius(std::string_view scope) {
  for (const auto& row : kStageReach)
    if (row.scope == scope) return row.reachM;
  return kStageReach[0].reachM;
}

bool place_within_reach(uint64_t stage, uint32_t distanceM, const PlaceSnapshot& place) {
  if (distanceM > stage_reach_m(stage)) return false;
  return stage >= 4 || place.provider != "world";
}

std::optional<uint64_t> trip_cost_for_distance(uint32_t distanceM, bool firstTrip) {
  if (firstTrip && distanceM >= 100 && distanceM <= kFirstTripMaxM) return kFirstTripCost;
  if (distanceM < 100) return std::nullopt;
  if (const DistanceBand* b = band_for_distance(distanceM)) return b->cost;
  return kDistanceBands.back().cost;
}

bool is_first_trip(const std::vector<Trip>& trips) {
  for (const auto& t : trips)
    if (t.status == "settled") return false;
  return true;
}

uint32_t count_place_visits(const std::vector<Trip>& trips, const PlaceSnapshot& place) {
  uint32_t n = 0;
  for (const auto& t : trips)
    if (t.status == "settled" && same_place_key(t.place, place)) ++n;
  return n;
}

std::string format_distance_text(uint32_t distanceM) {
  if (distanceM < 1000) return "约 " + std::to_string(distanceM) + " 米";
  char buf[32];
  // to_chars rounds the exact binary value, ties to even.
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(distanceM) / 1000.0, std::chars_format::fixed, 1);
  (void)ec;
  return "约 " + std::string(buf, end) + " 公里";
}

std::optional<PlaceSnapshot> validate_place(PlaceSnapshot place) {
  if (!std::isfinite(place.lon) || std::fabs(place.lon) > 180.0) return std::nullopt;
  if (!std::isfinite(place.lat) || std::fabs(place.lat) > 90.0) return std::nullopt;
  for (const std::string* s : {&place.name, &place.category, &place.provider, &place.providerId})
    if (trim_unicode(*s).empty()) return std::nullopt;
  return place;
}

void push_vitality_spend(std::vector<VitalitySpend>& spends, VitalitySpend spend) {
  spends.push_back(std::move(spend));
}

}  // namespace tide
