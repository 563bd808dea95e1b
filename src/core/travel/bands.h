// Distance bands, reach by growth stage and the price of a trip: the pure
// rules that turn a whole-metre distance into a trip.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/travel_records.h"

namespace tide {

struct DistanceBand {
  uint8_t band = 0;
  uint32_t fromM = 0;  // inclusive
  uint32_t toM = 0;    // inclusive
  uint64_t cost = 0;
  uint64_t durationMs = 0;
};

inline constexpr std::array<DistanceBand, 9> kDistanceBands{{
    {1, 100, 3'000, 12, 1'500'000},
    {2, 3'001, 10'000, 16, 2'100'000},
    {3, 10'001, 30'000, 20, 2'700'000},
    {4, 30'001, 80'000, 24, 3'600'000},
    {5, 80'001, 200'000, 28, 4'500'000},
    {6, 200'001, 500'000, 34, 5'400'000},
    {7, 500'001, 800'000, 40, 6'600'000},
    {8, 800'001, 1'500'000, 48, 7'800'000},
    {9, 1'500'001, 2'000'000, 56, 9'000'000},
}};

// Growth stages 0..4: the farthest distance (inclusive) a trip may cover and
// the scope a random trip looks in. The snapshot shows both; the trip choice
// searches within them.
struct StageReach {
  uint32_t reachM = 0;
  std::string_view scope;
};
inline constexpr std::array<StageReach, 5> kStageReach{{
    {25'000, "local"},
    {100'000, "city"},
    {600'000, "province"},
    {20'000'000, "nation"},
    {20'000'000, "global"},
}};

// While no trip is settled, trips of 100..25,000 m cost this much.
inline constexpr uint64_t kFirstTripCost = 4;
inline constexpr uint32_t kFirstTripMaxM = 25'000;

// The first band whose window holds the distance; none below 100 m and
// above 2,000,000 m.
const DistanceBand* band_for_distance(uint32_t distanceM);

// Reach of a stage; a stage above 4 reads stage 4's row.
uint32_t stage_reach_m(uint64_t stage);
// "local", "city", "province", "nation", "global" by growth stage (above 4: "global").
std::string_view random_trip_scope(uint64_t stage);
// The reach of the stage whose scope this is; 25,000 for an unknown scope.
uint32_t random_trip_radius(std::string_view scope);

// Whether a place of this provider at this distance is open at the stage:
// within reach, and "world" places only at stage 4 or above.
bool place_within_reach(uint64_t stage, uint32_t distanceM, const PlaceSnapshot& place);

// Vitality cost: 4 for a first trip of 100..25,000 m, none below 100 m,
// else the band's cost (56, the last band's, beyond 2,000,000 m).
std::optional<uint64_t> trip_cost_for_distance(uint32_t distanceM, bool firstTrip);

// True while no trip of the list has the status "settled".
bool is_first_trip(const std::vector<Trip>& trips);

// Settled trips whose place key equals the place's.
uint32_t count_place_visits(const std::vector<Trip>& trips, const PlaceSnapshot& place);

// "约 {} 米" below 1,000 m, else "约 {} 公里" with one decimal rounded from
// the exact double (an exact half goes to the even digit).
std::string format_distance_text(uint32_t distanceM);

// The place when its coordinates are finite and in range and its name,
// category, provider and providerId are not blank; else none. The place is
// given back unchanged (its texts are not trimmed).
std::optional<PlaceSnapshot> validate_place(PlaceSnapshot place);

// Appends one spend at the end of the list.
void push_vitality_spend(std::vector<VitalitySpend>& spends, VitalitySpend spend);

}  // namespace tide
