// Turning a raw list of places into a short, varied list of destinations
// around an origin, and matching candidates against places already visited.
#pragma once

#include <cstdint>
#include <vector>

#include "store/travel_records.h"

namespace tide {

inline constexpr uint32_t kSamePlaceRadiusM = 200;  // same name closer than this: one place
inline constexpr std::size_t kPlacesPerCategory = 6;
inline constexpr std::size_t kCandidateListMax = 36;

// Drops a place when an accepted one has the same key, or the same name
// (byte for byte) less than 200 m away; first occurrences, order kept.
// Accepted places are indexed by key and by name, so the cost grows with
// the places that share a name, not with every pair.
std::vector<PlaceSnapshot> dedupe_within_200m(const std::vector<PlaceSnapshot>& places);

// Dedupe, keep the places 100 m to 2,000,000 m from the origin, nearest
// first, at most 6 per category ("water", "green", "high", "old", "museum",
// "city"; others dropped), then round-robin over the categories: at most 36
// places.
std::vector<PlaceSnapshot> build_candidate_list(const std::vector<PlaceSnapshot>& places, double originLat,
                                                double originLon);

// Same key; else, within 200 m: same name, or (same category) the longer
// name holding the shorter one of 3 or more characters.
bool is_same_place(const PlaceSnapshot& candidate, const PlaceSnapshot& visited);

}  // namespace tide
