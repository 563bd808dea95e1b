// The built-in index seen from real homes: what the random trip and the
// candidate refresh offer from the centres of eight large cities, against
// the true distances of well-known places.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/places/city_table.h"
#include "core/places/precision.h"
#include "core/travel/geo.h"
#include "poi_index/poi_identity.h"
#include "travel/trip_choice.h"

namespace tide {
namespace {

struct Offer {
  uint32_t distanceM = 0;
  bool placed = false;
  PlaceSnapshot place;
};

const char* const kHomes[] = {"北京市", "上海市", "杭州市", "成都市", "深圳市", "西安市", "南京市", "武汉市"};

// Every place the two filters offer from a home: the refresh (25 km at every
// stage), the random trip at stage 0 (25 km) and at stage 1 (100 km).
std::map<std::string, Offer> offers_from(const CityHit& home) {
  std::map<std::string, Offer> out;
  auto add = [&](const std::vector<PlaceSnapshot>& places) {
    for (const auto& p : places) {
      const bool placed = place_nearest_m(p) == kPlacedNearestM;
      out.emplace(p.name, Offer{distance_m(home.lat, home.lon, p.lat, p.lon), placed, p});
    }
  };
  add(refresh_index_places(poi_index(), poi_precision(), home.lat, home.lon, 25'000));
  add(scenic_index_places(poi_index(), poi_precision(), home.lat, home.lon, 25'000, 100, false));
  add(scenic_index_places(poi_index(), poi_precision(), home.lat, home.lon, 100'000, 100, false));
  return out;
}

CityHit home_at(const std::string& name) {
  for (const auto& c : city_table())
    if (c.name == name) return CityHit{c.name, c.lat, c.lon};
  ADD_FAILURE() << name;
  return {};
}

TEST(IndexTruth, WellKnownPlacesFromEightCities) {
  // Home (the table's centre), place, true distance in metres (from the
  // place's own position), and whether the filters may offer it.
  const struct {
    const char* home;
    const char* place;
    uint32_t trueM;
    bool offered;
  } rows[] = {
      {"北京市", "十三陵", 45'674, true},
      {"北京市", "周口店遗址", 47'057, true},
      {"北京市", "万里长城—八达岭", 59'572, true},
      {"北京市", "潭柘寺", 31'919, true},
      {"北京市", "卢沟桥", 16'958, false},  // its town's point is 11 km away: nearer than a town supports
      {"北京市", "故宫", 979, false},       // on the seat
      {"北京市", "天坛", 2'925, false},
      {"上海市", "佘山天文台", 29'337, true},
      {"上海市", "豫园", 3'280, false},
      {"上海市", "龙华塔", 5'027, false},
      {"杭州市", "莫干山别墅群", 44'913, true},
      {"杭州市", "良渚遗址", 19'952, false},  // its town's point is 14.5 km away
      {"杭州市", "西湖", 5'792, false},
      {"杭州市", "灵隐寺石塔和经幢", 8'245, false},
      {"成都市", "都江堰", 57'749, false},  // on 成都's own seat: never a trip from 成都
      {"成都市", "武侯祠", 2'915, false},
      {"成都市", "杜甫草堂", 3'682, false},
      {"深圳市", "大鹏所城", 45'699, true},
      {"西安市", "法门寺遗址", 97'757, true},
      {"西安市", "大明宫遗址", 3'834, false},
      {"西安市", "秦始皇陵", 32'851, false},  // its seat is 29 km away
      {"西安市", "大雁塔", 5'448, false},
      {"南京市", "中山陵", 6'620, false},
      {"南京市", "明孝陵", 5'218, false},
      {"武汉市", "武汉大学早期建筑", 10'572, false},
  };
  std::map<std::string, std::map<std::string, Offer>> offers;
  for (const char* city : kHomes) offers[city] = offers_from(home_at(city));
  for (const auto& r : rows) {
    const auto& at = offers[r.home];
    const auto it = at.find(r.place);
    ASSERT_EQ(it != at.end(), r.offered) << r.home << " → " << r.place;
    if (!r.offered) continue;
    const double error = std::abs(static_cast<double>(it->second.distanceM) - r.trueM);
    EXPECT_LE(error, std::max(5'000.0, 0.2 * r.trueM)) << r.home << " → " << r.place << ": " << it->second.distanceM;
  }
}

TEST(IndexTruth, NothingNearerThanItsPositionAndFewPlacesPerPoint) {
  for (const char* city : kHomes) {
    const CityHit home = home_at(city);
    const auto offered = offers_from(home);
    std::map<std::pair<double, double>, int> near;
    for (const auto& [name, o] : offered) {
      EXPECT_GT(o.distanceM, o.placed ? kPlacedNearestM : kSeatNearestM) << city << " → " << name;
      if (o.distanceM <= 25'000) ++near[{o.place.lat, o.place.lon}];
    }
    for (const auto& [point, n] : near) EXPECT_LE(n, 5) << city << " " << point.first << "," << point.second;
  }
  // Across the whole index, a town or village point holds at most a handful.
  std::map<std::pair<float, float>, int> placed;
  PoiCursor c = poi_index_cursor(poi_index());
  while (auto r = poi_index_next(c))
    if (poi_nearest_m(poi_precision(), r->ordinal) == kPlacedNearestM) ++placed[{r->lat, r->lon}];
  ASSERT_GT(placed.size(), 150u);
  for (const auto& [point, n] : placed) EXPECT_LE(n, 5) << point.first << "," << point.second;
}

TEST(IndexTruth, TheBestPlacesPassTheRandomTripsNameRule) {
  // Every place of score 100 (the 5A attractions) has a name the random trip
  // takes: the generic tail (景区, 风景名胜区…) is not part of it.
  int best = 0;
  std::map<std::string, int> names;
  PoiCursor c = poi_index_cursor(poi_index());
  while (auto r = poi_index_next(c)) {
    ++names[std::string(r->name)];
    if (r->score < 100) continue;
    ++best;
    EXPECT_TRUE(passes_suffix_test(r->name)) << r->name;
    // Cut only between words: never before a separator, never inside a name.
    EXPECT_EQ(std::string_view("·—－-.").find(r->name.substr(0, 1)), std::string_view::npos) << r->name;
  }
  EXPECT_GE(best, 314);
  for (const char* name : {"西湖", "千岛湖", "西溪湿地", "太阳岛", "阿尔山·柴河", "武陵源—天门山", "岳阳楼—君山岛", "溱湖"})
    EXPECT_EQ(names[name], 1) << name;
}

TEST(IndexTruth, BestPlacesTheRandomTripCanPickAtStageOne) {
  // Score-100 places the random trip can pick at stage 1 (100 km) with all
  // the vitality it needs, from each city's centre. With the generic tail in
  // their names it could pick 0 or 1; with the index before that (every
  // position a seat) 0, 8, 5, 0, 3, 1, 5 and 2. 上海 and 杭州 lose one each to
  // better positions: 吴中太湖 and 西塘古镇 now sit on their towns, beyond 100 km.
  const std::map<std::string, std::size_t> atLeast = {{"北京市", 2}, {"上海市", 7}, {"杭州市", 4}, {"成都市", 0},
                                                      {"深圳市", 4}, {"西安市", 2}, {"南京市", 5}, {"武汉市", 2}};
  std::map<std::string, int> scores;
  PoiCursor c = poi_index_cursor(poi_index());
  while (auto r = poi_index_next(c)) scores["overture/" + std::string(r->id)] = r->score;
  for (const auto& [city, floor] : atLeast) {
    const CityHit home = home_at(city);
    std::size_t best = 0;
    for (const auto& p : scenic_index_places(poi_index(), poi_precision(), home.lat, home.lon, 100'000, 100, false))
      if (scores[p.providerId] == 100) ++best;
    EXPECT_GE(best, floor) << city;
  }
}

}  // namespace
}  // namespace tide
