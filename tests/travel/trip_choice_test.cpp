#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/places/candidate_list.h"
#include "support/poi_blob.h"
#include "travel/trip_choice.h"

namespace tide {
namespace {

PlaceSnapshot place(std::string id, std::string name, double lat, double lon, std::string category = "green",
                    std::string provider = "overture") {
  PlaceSnapshot p;
  p.provider = std::move(provider);
  p.providerId = std::move(id);
  p.name = std::move(name);
  p.category = std::move(category);
  p.lat = lat;
  p.lon = lon;
  return p;
}

TEST(TripChoice, Gate) {
  EXPECT_EQ(random_trip_gate(3, true), "今天活力还差 1 点（首次旅行只需 4 点活力）；记一次喝水或远眺就能出发");
  EXPECT_EQ(random_trip_gate(10, false), "今天活力还差 2 点（日常旅行需 12 点活力）；多照顾自己几次再来吧");
  EXPECT_EQ(random_trip_gate(-5, false), "今天活力还差 17 点（日常旅行需 12 点活力）；多照顾自己几次再来吧");
  EXPECT_FALSE(random_trip_gate(4, true));
  EXPECT_FALSE(random_trip_gate(12, false));
}

TEST(TripChoice, SuffixTestInBytes) {
  const std::pair<const char*, bool> rows[] = {
      {"区", false}, {"浦东新区", false}, {"富阳县", false}, {"街道", false}, {"南京路街道", false},
      {"ab", true},  {"a", true},         {"街", true},      {"西湖", true},  {"区公园", true},
  };
  for (auto [name, ok] : rows) EXPECT_EQ(passes_suffix_test(name), ok) << name;
}

TEST(TripChoice, PickOrderAndVisits) {
  const auto a = place("overture/12", "甲", 30.0, 120.0);
  const auto b = place("overture/3", "乙", 30.1, 120.1);
  EXPECT_EQ(pick_trip_place({b, a}, {}, 0)->providerId, "overture/12");  // byte order, not numeric
  EXPECT_EQ(pick_trip_place({b, a}, {}, 1)->providerId, "overture/3");
  EXPECT_EQ(pick_trip_place({b, a}, {}, 3)->providerId, "overture/3");
  EXPECT_FALSE(pick_trip_place({}, {}, 0));

  // A visited place (same name 150 m away) leaves the other one.
  std::vector<VisitedPlace> visited{{place("osm/node/1", "甲", 30.0013, 120.0), 500}};
  EXPECT_EQ(pick_trip_place({a, b}, visited, 0)->providerId, "overture/3");
  // All visited: the one whose latest visit ended earliest, whatever the seed.
  visited.push_back({place("overture/3", "别名", 80.0, 0.0), 400});  // same key, anywhere
  visited.push_back({place("overture/3", "别名", 80.0, 0.0), 900});
  for (uint64_t seed : {0u, 1u, 7u}) EXPECT_EQ(pick_trip_place({b, a}, visited, seed)->providerId, "overture/12");
  visited.push_back({place("x", "甲", 30.0, 120.0), 1000});
  EXPECT_EQ(pick_trip_place({a, b}, visited, 0)->providerId, "overture/3");
}

// The latitude pre-filter gives the same picks as comparing every pair.
TEST(TripChoice, PickMatchesTheFullComparison) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> jitter(-0.004, 0.004);
  const char* names[] = {"湖", "西湖", "西湖公园", "塔", "Old Tower", "Old"};
  for (int round = 0; round < 40; ++round) {
    std::vector<PlaceSnapshot> cands;
    std::vector<VisitedPlace> visited;
    for (int i = 0; i < 30; ++i)
      cands.push_back(place("overture/" + std::to_string(rng() % 50), names[rng() % 6], 30 + jitter(rng),
                            120 + jitter(rng), rng() % 2 ? "green" : "old"));
    for (int i = 0; i < 30; ++i)
      visited.push_back({place("overture/" + std::to_string(rng() % 80), names[rng() % 6], 30 + jitter(rng),
                               120 + jitter(rng), rng() % 2 ? "green" : "old"),
                         static_cast<int64_t>(rng() % 1000)});
    const uint64_t seed = rng();
    // The rule written out plainly.
    std::vector<PlaceSnapshot> fresh;
    std::vector<std::pair<int64_t, PlaceSnapshot>> seen;
    for (const auto& c : cands) {
      std::optional<int64_t> last;
      for (const auto& v : visited)
        if (is_same_place(c, v.place) && (!last || v.endsAt > *last)) last = v.endsAt;
      if (last)
        seen.emplace_back(*last, c);
      else
        fresh.push_back(c);
    }
    PlaceSnapshot want;
    if (!fresh.empty()) {
      std::stable_sort(fresh.begin(), fresh.end(),
                       [](const auto& x, const auto& y) { return x.providerId < y.providerId; });
      want = fresh[seed % fresh.size()];
    } else {
      std::stable_sort(seen.begin(), seen.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      want = seen.front().second;
    }
    EXPECT_EQ(pick_trip_place(cands, visited, seed), want) << round;
  }
}

TEST(TripChoice, LiveSearchReachAndCentres) {
  struct Row {
    int64_t vitality;
    bool first;
    uint32_t reach;
  };
  const Row rows[] = {{0, false, 0},       {11, false, 0},         {12, false, 3'000},
                      {20, false, 30'000}, {55, false, 1'500'000}, {56, false, 20'000'000},
                      {4, true, 25'000},   {3, true, 0},           {20, true, 30'000}};
  for (const auto& r : rows) EXPECT_EQ(live_search_reach(r.vitality, r.first), r.reach) << r.vitality;

  auto home = live_search_centres("local", 600'000, 31.2222, 121.4581);
  ASSERT_EQ(home.size(), 1u);
  EXPECT_EQ(home[0].lat, 31.2222);
  EXPECT_EQ(live_search_centres("city", 25'000, 31.2222, 121.4581).size(), 1u);
  // Stage 1 with vitality 20: the built-in cities within 5 km of home, nearest first.
  auto near = live_search_centres("city", 30'000, 31.2222, 121.4581);
  ASSERT_FALSE(near.empty());
  EXPECT_EQ(near[0].lat, 31.2222);
  // In the open sea there is no city: home.
  auto sea = live_search_centres("province", 100'000, 20.0, 160.0);
  ASSERT_EQ(sea.size(), 1u);
  EXPECT_EQ(sea[0].lon, 160.0);
}

TEST(TripChoice, LiveSearchNarrowing) {
  const double hl = 31.2222, ho = 121.4581;
  std::vector<PlaceSnapshot> found{
      place("osm/node/1", "Riverside", 31.23, 121.47, "water", "osm"),
      place("osm/node/2", "外滩", 31.24, 121.49, "city", "osm"),       // not scenic
      place("osm/node/3", "浦东新区", 31.22, 121.54, "green", "osm"),  // suffix
      place("osm/node/4", "Hill", 31.25, 121.46, "high", "osm"),
  };
  auto latin = live_search_keep(found, hl, ho, 25'000, 20, false);
  ASSERT_EQ(latin.size(), 2u);
  found.push_back(place("osm/node/5", "公园A", 31.21, 121.45, "green", "osm"));
  auto cjk = live_search_keep(found, hl, ho, 25'000, 20, false);
  ASSERT_EQ(cjk.size(), 1u);
  EXPECT_EQ(cjk[0].providerId, "osm/node/5");
  EXPECT_TRUE(live_search_keep(found, hl, ho, 25'000, 11, false).empty());  // cannot pay
  EXPECT_TRUE(live_search_keep(found, hl, ho, 100, 20, false).empty());     // beyond the radius
}

TEST(TripChoice, PickedPlaceCompletion) {
  auto near = place("overture/1", "某公园", 31.23, 121.47);
  complete_picked_place(near);
  EXPECT_EQ(near.admin, "上海市");
  EXPECT_EQ(near.country, "中国");
  auto far = place("overture/2", "海上", 20.0, 160.0);
  complete_picked_place(far);
  EXPECT_FALSE(far.admin);
  EXPECT_EQ(far.country, "中国");
  auto landmark = place("world/fuji", "富士山", 35.36, 138.73, "high", "world");
  complete_picked_place(landmark);
  EXPECT_FALSE(landmark.admin);
  EXPECT_FALSE(landmark.country);
}

TEST(TripChoice, ScenicIndexFilters) {
  using test::PoiRec;
  const std::string blob = test::poi_blob({
      {"湖滨公园", 30.26f, 120.17f, 1, 80},      // kept
      {"低分公园", 30.26f, 120.17f, 1, 69},      // score
      {"城市广场", 30.26f, 120.17f, 5, 99},      // category 5
      {"西湖区", 30.26f, 120.17f, 1, 99},        // suffix
      {"就在门口", 30.2500f, 120.1500f, 0, 99},  // below 100 m
      {"太远的山", 31.5f, 121.0f, 2, 99},        // beyond 25 km
      {"古塔", 30.30f, 120.10f, 3, 70},          // kept
  });
  const PoiIndex index = poi_index_open(blob);
  auto places = scenic_index_places(index, 30.25, 120.15, 25'000, 20, false);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].providerId, "overture/0");
  EXPECT_EQ(places[1].providerId, "overture/6");
  EXPECT_EQ(places[1].category, "old");
  EXPECT_TRUE(scenic_index_places(index, 30.25, 120.15, 25'000, 11, false).empty());
  EXPECT_EQ(scenic_index_places(index, 30.25, 120.15, 25'000, 4, true).size(), 2u);  // first trips cost 4
}

TEST(TripChoice, AffordableLandmarks) {
  // From Paris with 56 vitality every landmark is affordable (beyond 2,000 km costs 56).
  EXPECT_EQ(affordable_landmarks(48.85, 2.35, 56, false).size(), 40u);
  auto few = affordable_landmarks(48.85, 2.35, 20, false);  // only what lies within 30 km
  ASSERT_EQ(few.size(), 2u);
  EXPECT_EQ(few[0].providerId, "world/eiffel");
}

}  // namespace
}  // namespace tide
