// Distance, bearing, bands, reach, cost and the evaluation of kept places.
#include <gtest/gtest.h>

// Cases name only the record fields they are about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cmath>
#include <limits>

#include "core/travel/bands.h"
#include "core/travel/candidates.h"
#include "core/travel/geo.h"
#include "travel_test_places.h"

namespace tide {
namespace {

using testing::home_at;
using testing::place_north;

TEST(TravelGeo, DistanceRoundsToWholeMetresAndSaturates) {
  EXPECT_EQ(distance_m(31.2, 121.4, 31.2, 121.4), 0u);
  // One degree of latitude: 6,371,000 × π / 180 = 111,194.93 m.
  EXPECT_EQ(distance_m(0, 0, 1, 0), 111195u);
  EXPECT_EQ(distance_m(0, 0, 0, 180), 20015087u);  // half the circumference
  EXPECT_EQ(distance_m(std::nan(""), 0, 0, 0), 0u);
  // A half metre rounds away from zero.
  const double half = 100.5 / kEarthRadiusM * kRadToDeg;
  EXPECT_EQ(distance_m(0, 0, half, 0), 101u);
}

TEST(TravelGeo, BearingIsWholeDegreesBelow360) {
  EXPECT_EQ(bearing_degrees(0, 0, 0, 1), 90);
  EXPECT_EQ(bearing_degrees(0, 0, 1, 0), 0);
  EXPECT_EQ(bearing_degrees(0, 0, -1, 0), 180);
  EXPECT_EQ(bearing_degrees(0, 0, 0, -1), 270);
  EXPECT_EQ(bearing_degrees(10, 20, 10, 20), 0);  // a point to itself
  // 359.6° rounds to 360 and wraps to 0; 359.4° stays 359.
  const double t1 = 359.6 * kDegToRad, t2 = 359.4 * kDegToRad;
  EXPECT_EQ(bearing_degrees(0, 0, 1e-3 * std::cos(t1), 1e-3 * std::sin(t1)), 0);
  EXPECT_EQ(bearing_degrees(0, 0, 1e-3 * std::cos(t2), 1e-3 * std::sin(t2)), 359);
}

TEST(TravelGeo, PlaceKeysCompareTheJoinedText) {
  const PlaceSnapshot a{.provider = "osm", .providerId = "node/1"};
  EXPECT_EQ(place_key(a), "osm:node/1");
  EXPECT_TRUE(same_place_key(a, PlaceSnapshot{.provider = "osm", .providerId = "node/1"}));
  EXPECT_FALSE(same_place_key(a, PlaceSnapshot{.provider = "osm", .providerId = "node/10"}));
  EXPECT_FALSE(same_place_key(a, PlaceSnapshot{.provider = "osm:node", .providerId = "1"}));
  // Both are "a:b:c": the key text decides, not its parts.
  EXPECT_TRUE(same_place_key(PlaceSnapshot{.provider = "a:b", .providerId = "c"},
                             PlaceSnapshot{.provider = "a", .providerId = "b:c"}));
}

TEST(TravelBands, WindowsCostsAndDurations) {
  struct Case {
    uint32_t m;
    int band;  // 0: none
    std::optional<uint64_t> cost;
  };
  const Case cases[] = {
      {0, 0, std::nullopt}, {99, 0, std::nullopt}, {100, 1, 12},       {3'000, 1, 12},     {3'001, 2, 16},
      {10'001, 3, 20},      {30'001, 4, 24},       {80'001, 5, 28},    {200'001, 6, 34},   {500'001, 7, 40},
      {800'001, 8, 48},     {1'500'001, 9, 56},    {2'000'000, 9, 56}, {2'000'001, 0, 56}, {4'294'967'295u, 0, 56},
  };
  for (const auto& c : cases) {
    const DistanceBand* b = band_for_distance(c.m);
    EXPECT_EQ(b ? b->band : 0, c.band) << c.m;
    EXPECT_EQ(trip_cost_for_distance(c.m, false), c.cost) << c.m;
  }
  EXPECT_EQ(band_for_distance(100)->durationMs, 1'500'000u);
  EXPECT_EQ(band_for_distance(2'000'000)->durationMs, 9'000'000u);
}

TEST(TravelBands, FirstTripPrice) {
  EXPECT_EQ(trip_cost_for_distance(100, true), 4u);
  EXPECT_EQ(trip_cost_for_distance(25'000, true), 4u);
  EXPECT_EQ(trip_cost_for_distance(25'001, true), 20u);
  EXPECT_EQ(trip_cost_for_distance(99, true), std::nullopt);

  std::vector<Trip> trips;
  EXPECT_TRUE(is_first_trip(trips));
  trips.push_back(Trip{.id = "a", .status = "canceled"});
  trips.push_back(Trip{.id = "b", .status = "away"});
  EXPECT_TRUE(is_first_trip(trips));
  trips.push_back(Trip{.id = "c", .status = "settled"});
  EXPECT_FALSE(is_first_trip(trips));
  EXPECT_EQ(trip_cost_for_distance(500, is_first_trip(trips)), 12u);
}

TEST(TravelBands, VisitsCountSettledTripsWithTheSameKey) {
  const PlaceSnapshot p{.provider = "osm", .providerId = "node/1"};
  std::vector<Trip> trips = {
      Trip{.id = "1", .place = p, .status = "settled"},
      Trip{.id = "2", .place = p, .status = "canceled"},
      Trip{.id = "3", .place = PlaceSnapshot{.provider = "osm", .providerId = "node/10"}, .status = "settled"},
      Trip{.id = "4", .place = p, .status = "settled"},
  };
  EXPECT_EQ(count_place_visits(trips, p), 2u);
  EXPECT_EQ(count_place_visits({}, p), 0u);
}

TEST(TravelBands, ReachByStageAndWorldPlaces) {
  const PlaceSnapshot osm{.provider = "osm"};
  const PlaceSnapshot world{.provider = "world"};
  EXPECT_TRUE(place_within_reach(0, 25'000, osm));
  EXPECT_FALSE(place_within_reach(0, 25'001, osm));
  EXPECT_TRUE(place_within_reach(3, 19'000'000, osm));
  EXPECT_FALSE(place_within_reach(3, 19'000'000, world));
  EXPECT_TRUE(place_within_reach(4, 19'000'000, world));
  EXPECT_TRUE(place_within_reach(9, 19'000'000, world));  // above 4 reads stage 4
  EXPECT_EQ(stage_reach_m(7), 20'000'000u);
}

TEST(TravelBands, ScopeAndRadiusByStage) {
  const std::pair<uint64_t, uint32_t> rows[] = {{0, 25'000},     {1, 100'000},    {2, 600'000},
                                                {3, 20'000'000}, {4, 20'000'000}, {9, 20'000'000}};
  for (auto [stage, radius] : rows) {
    EXPECT_EQ(random_trip_radius(random_trip_scope(stage)), radius) << stage;
    EXPECT_EQ(stage_reach_m(stage), radius) << stage;
  }
  EXPECT_EQ(random_trip_scope(0), "local");
  EXPECT_EQ(random_trip_scope(9), "global");
  EXPECT_EQ(random_trip_radius("elsewhere"), 25'000u);
}

TEST(TravelBands, DistanceText) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, "约 0 米"},         {999, "约 999 米"},     {1'000, "约 1.0 公里"},   {1'050, "约 1.1 公里"},
      {1'250, "约 1.2 公里"}, {1'750, "约 1.8 公里"}, {12'345, "约 12.3 公里"}, {2'000'000, "约 2000.0 公里"},
  };
  for (const auto& [m, text] : cases) EXPECT_EQ(format_distance_text(m), text) << m;
}

TEST(TravelBands, ValidatePlace) {
  const PlaceSnapshot good{
      .provider = "osm", .providerId = "n/1", .name = " 湖 ", .category = "water", .lat = 90.0, .lon = -180.0};
  auto kept = validate_place(good);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, good);  // texts not trimmed
  auto with = [&](auto change) {
    PlaceSnapshot p = good;
    change(p);
    return validate_place(p).has_value();
  };
  EXPECT_FALSE(with([](auto& p) { p.lat = 90.0001; }));
  EXPECT_FALSE(with([](auto& p) { p.lon = std::nan(""); }));
  EXPECT_FALSE(with([](auto& p) { p.lon = std::numeric_limits<double>::infinity(); }));
  EXPECT_FALSE(with([](auto& p) { p.name = "   "; }));
  EXPECT_FALSE(with([](auto& p) { p.name = "\u3000"; }));  // an ideographic space is blank too
  EXPECT_FALSE(with([](auto& p) { p.category = ""; }));
  EXPECT_FALSE(with([](auto& p) { p.provider = "\t"; }));
  EXPECT_FALSE(with([](auto& p) { p.providerId = ""; }));
}

TEST(TravelCandidates, EvaluatesAndOrders) {
  const HomeFix home = home_at(31.0, 121.0);
  const std::vector<PlaceSnapshot> places = {
      place_north(home, 50, "near"),            // no band
      place_north(home, 2'500'000, "far"),      // no band
      place_north(home, 12'000, "a"),           // unlocked, band 3
      place_north(home, 25'001, "b", "water"),  // out of reach at stage 0
      place_north(home, 25'000, "c"),           // just within reach
      place_north(home, 12'000, "d"),           // same distance as "a"
  };
  auto list = build_trip_candidates(home, 0, places, true);
  std::vector<std::string> ids;
  for (const auto& c : list) ids.push_back(c.providerId);
  // Reachable places first, nearest first; then the places out of reach.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "d", "c", "b"}));
  const auto& b = list[3];
  EXPECT_FALSE(b.unlocked);
  EXPECT_EQ(b.distanceM, 25'001u);
  EXPECT_EQ(b.band, 3);
  EXPECT_EQ(b.cost, 20u);
  EXPECT_EQ(b.durationMs, 2'700'000u);
  EXPECT_EQ(b.bearingDeg, 0);
  EXPECT_EQ(b.category, "water");
  const auto& a = list[0];
  EXPECT_TRUE(a.unlocked);
  EXPECT_EQ(a.cost, 4u);  // first-trip price, band and duration of band 3
  EXPECT_EQ(a.band, 3);
  EXPECT_EQ(a.durationMs, 2'700'000u);
  EXPECT_FALSE(a.admin.has_value());
  // After a settled trip the same place costs its band's price.
  EXPECT_EQ(build_trip_candidates(home, 0, places, false)[0].cost, 20u);
  EXPECT_TRUE(build_trip_candidates(home, 0, {}, true).empty());
}

TEST(TravelCandidates, WorldPlacesOpenOnlyAtTheLastStage) {
  const HomeFix home = home_at(10.0, 10.0);
  PlaceSnapshot world = place_north(home, 1'800'000, "world/x", "old", "world");
  world.admin = "巴黎";
  auto at3 = evaluate_candidate(home, 3, false, world);
  ASSERT_TRUE(at3);
  EXPECT_FALSE(at3->unlocked);
  EXPECT_EQ(at3->admin, std::optional<std::string>("巴黎"));
  EXPECT_TRUE(evaluate_candidate(home, 4, false, world)->unlocked);
}

}  // namespace
}  // namespace tide
