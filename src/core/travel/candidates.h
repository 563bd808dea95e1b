// Kept places evaluated from the home: distance, bearing, band, what a trip
// there costs and lasts now, and whether the pet may already go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/travel_records.h"

namespace tide {

struct TravelCandidate {
  std::string provider;
  std::string providerId;
  std::string name;
  std::string category;
  double lat = 0;
  double lon = 0;
  std::optional<std::string> admin;
  std::optional<std::string> country;
  uint32_t distanceM = 0;
  uint16_t bearingDeg = 0;
  uint8_t band = 0;
  uint64_t cost = 0;
  uint64_t durationMs = 0;
  bool unlocked = false;
  friend bool operator==(const TravelCandidate&, const TravelCandidate&) = default;
};

// None when the place lies in no distance band (below 100 m or beyond
// 2,000,000 m from the origin).
std::optional<TravelCandidate> evaluate_candidate(const HomeFix& origin, uint64_t stage, bool firstTrip,
                                                  const PlaceSnapshot& place);

// Every place that has a band, out-of-reach places first, then nearer
// first; equal entries keep the list order.
std::vector<TravelCandidate> build_trip_candidates(const HomeFix& origin, uint64_t stage,
                                                   const std::vector<PlaceSnapshot>& places, bool firstTrip);

// One field table for every place that writes a candidate (the snapshot,
// the search reply).
template <>
struct RecordInfo<TravelCandidate> {
  static constexpr std::string_view name = "TravelCandidate";
  static constexpr auto fields = field_list(
      required_field("provider", &TravelCandidate::provider),
      required_field("providerId", &TravelCandidate::providerId), required_field("name", &TravelCandidate::name),
      required_field("category", &TravelCandidate::category), required_field("lat", &TravelCandidate::lat),
      required_field("lon", &TravelCandidate::lon), required_field("admin", &TravelCandidate::admin),
      required_field("country", &TravelCandidate::country), required_field("distanceM", &TravelCandidate::distanceM),
      required_field("bearingDeg", &TravelCandidate::bearingDeg), required_field("band", &TravelCandidate::band),
      required_field("cost", &TravelCandidate::cost), required_field("durationMs", &TravelCandidate::durationMs),
      required_field("unlocked", &TravelCandidate::unlocked));
};

}  // namespace tide
