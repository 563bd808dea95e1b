// The built-in city and landmark tables, their lookups and the name rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/places/city_table.h"
#include "core/places/earlier_places.h"
#include "core/places/landmarks.h"
#include "core/places/names.h"
#include "core/places/precision.h"
#include "core/places/regions.h"
#include "core/travel/geo.h"

namespace tide {
namespace {

City city(std::string name, double lat, double lon, std::vector<std::string> aliases = {}, uint8_t priority = 0,
          uint64_t population = 0) {
  return City{std::move(name), std::move(aliases), lat, lon, priority, population};
}

// A point due north of (lat, lon) by whole metres.
double north(double lat, double metres) { return lat + metres / kEarthRadiusM * kRadToDeg; }

TEST(CityTable, ParsesRowsWithDefaultsAndRefusesBadText) {
  auto rows = parse_city_table(R"([{"name":"甲","lat":1,"lon":2,"extra":[1]},
                                   {"name":"乙","aliases":["B"],"lat":3.5,"lon":4.5,"priority":3,"population":9}])");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], city("甲", 1, 2));
  EXPECT_EQ(rows[1], city("乙", 3.5, 4.5, {"B"}, 3, 9));
  const char* bad[] = {
      "not json",
      R"([{"name":"甲","lat":1}])",                         // lon missing
      R"([{"name":"甲","lat":1,"lon":2,"lat":3}])",         // a repeated key
      R"([{"name":"甲","lat":1,"lon":2,"priority":256}])",  // out of range
      R"([{"name":"甲","lat":1,"lon":2,"aliases":"甲"}])",  // wrong kind
      R"([{"name":"甲","lat":1,"lon":2}] trailing)",
      R"({"name":"甲","lat":1,"lon":2})",
  };
  for (const char* text : bad) EXPECT_TRUE(parse_city_table(text).empty()) << text;
  EXPECT_TRUE(parse_city_table("[]").empty());
}

TEST(CityTable, NearestAndReachable) {
  const std::vector<City> table = {
      city("A", north(30, 80'001), 120), city("B", north(30, 80'000), 120), city("C", 30, 120),
      city("D", north(30, 500), 120),    city("E", north(30, 500), 120),
  };
  EXPECT_EQ(nearest_city_in(table, 30, 120), (CityHit{"C", 30, 120}));
  // Equal rounded distances keep the earlier row.
  EXPECT_EQ(nearest_city_in(table, north(30, 500), 120)->name, "D");
  EXPECT_EQ(nearest_city_in({table[0], table[1]}, 30, 120)->name, "B");
  EXPECT_FALSE(nearest_city_in({table[0]}, 30, 120));
  EXPECT_FALSE(nearest_city_in(table, 0, 160));  // open sea

  auto names = [](const std::vector<CityHit>& hits) {
    std::string s;
    for (const auto& h : hits) s += h.name;
    return s;
  };
  EXPECT_EQ(names(cities_within_reach_in(table, 30, 120, 0)), "C");
  EXPECT_EQ(names(cities_within_reach_in(table, 30, 120, 80'000)), "CDEB");
  EXPECT_EQ(names(cities_within_reach_in(table, 30, 120, 20'000'000)), "CDEBA");
}

TEST(CityTable, BuiltInRows) {
  const auto& table = city_table();
  ASSERT_EQ(table.size(), 621u);
  EXPECT_EQ(table[0], city("北京市", 39.9075, 116.3972, {"Beijing", "北京"}, 4, 18960744));
  EXPECT_EQ(table[1], city("上海市", 31.2222, 121.4581, {"Shanghai", "上海", "中国上海", "沪"}, 3, 24874500));
  const City* shenzhen = nullptr;
  const City* pudong = nullptr;
  std::size_t aliases = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& c = table[i];
    if (c.name == "深圳市") shenzhen = &c;
    if (c.name == "浦东") pudong = &c;
    aliases += c.aliases.size();
    EXPECT_GE(c.aliases.size(), 1u) << c.name;
    EXPECT_LE(c.aliases.size(), 9u) << c.name;
    for (const auto& a : c.aliases) EXPECT_NE(a, "京");
    if (i > 0) {
      const auto& p = table[i - 1];
      EXPECT_TRUE(p.priority > c.priority || (p.priority == c.priority && p.population >= c.population)) << c.name;
    }
  }
  ASSERT_TRUE(shenzhen && pudong);
  EXPECT_EQ(*shenzhen, city("深圳市", 22.5455, 114.0683, {"Shenzhen", "宝安", "寶安", "新安", "深圳"}, 2, 17494398));
  EXPECT_EQ(*pudong, city("浦东", 31.24, 121.5009, {"Pudong", "上海浦东", "浦东新区", "浦東新区"}, 0, 5681512));
  EXPECT_GT(aliases, 1'400u);
  EXPECT_EQ(nearest_city(31.2222, 121.4581)->name, "上海市");
}

TEST(RegionNames, Normalise) {
  const std::pair<const char*, const char*> cases[] = {
      {" 上海市 ", "上海"},
      {"Shang Hai", "shanghai"},
      {"香港特别行政区", "香港"},
      {"大理白族自治州", "大理白族"},
      {"锡林郭勒盟", "锡林郭勒"},
      {"阿里地区", "阿里"},
      {"广东省", "广东省"},
      {"新疆维吾尔自治区", "新疆维吾尔自治区"},
      {"市", ""},
      {"\u3000\t ", ""},
      {"ÜRÜMQI", "ürümqi"},
      {"ÀB", "àb"},
      {"上\u00a0海\u2003市", "上海"},
      {"市市", "市"},
  };
  for (const auto& [in, key] : cases) EXPECT_EQ(normalise_region_name(in), key) << in;
}

TEST(RegionNames, MatchCityName) {
  const std::vector<City> table = {
      city("上海市", 31.2222, 121.4581, {"Shanghai", "上海"}, 3, 100),
      city("哈尔滨市", 45.75, 126.65, {"Harbin"}, 3, 50),
      city("北京市", 39.9, 116.4, {"Beijing", "北京"}, 4, 10),
      city("阿里地区", 32.5, 80.1, {"Shiquanhe", "阿里"}, 2, 0),
      city("宝山", 31.4, 121.4, {}, 0, 1),
      city("宝山", 46.6, 131.4, {}, 0, 2),
      city("宝山区", 31.5, 121.5, {}, 1, 0),
  };
  const CityHit shanghai{"上海市", 31.2222, 121.4581};
  for (const char* q : {"上海", "上海市", " Shang Hai ", "SHANGHAI"})
    EXPECT_EQ(match_city_name_in(table, q), shanghai) << q;
  EXPECT_EQ(match_city_name_in(table, "哈尔")->name, "哈尔滨市");  // a partial hit of two characters
  EXPECT_FALSE(match_city_name_in(table, "京"));                   // one character: no partial hits
  EXPECT_FALSE(match_city_name_in(table, "   "));
  EXPECT_FALSE(match_city_name_in(table, "市"));
  EXPECT_EQ(match_city_name_in(table, "阿里地区")->name, "阿里地区");
  // Exact keys beat partial ones; equal scores go to priority, then population.
  EXPECT_EQ(match_city_name_in(table, "宝山")->lat, 46.6);  // the more populous exact row, not 宝山区
  EXPECT_EQ(match_city_name_in({table[6], table[4]}, "宝山")->lat, 31.4);
  EXPECT_EQ(match_city_name_in({table[4], table[6]}, "山区")->lat, 31.5);
  EXPECT_EQ(match_city_name_in(city_table(), "上海"), shanghai);
  EXPECT_EQ(match_city_name_in(city_table(), "Shang Hai"), shanghai);
  // Two 宝山区 rows: Shanghai's, the more populous, is the one meant.
  for (const char* q : {"宝山", "宝山区"}) EXPECT_EQ(match_city_name_in(city_table(), q)->lat, 31.4085) << q;
}

TEST(RegionNames, MunicipalityAndHomeJson) {
  EXPECT_TRUE(is_municipality(std::string("重庆市")));
  EXPECT_FALSE(is_municipality(std::string("重庆")));
  EXPECT_FALSE(is_municipality(std::string("重庆市 ")));
  EXPECT_FALSE(is_municipality(std::nullopt));
  HomeFix h;
  h.label = "家";
  h.city = "杭州";
  h.lat = 30.25;
  h.lon = 120.0;
  h.source = "manual";
  h.updatedAt = 5;
  EXPECT_EQ(
      home_location_json(h),
      R"({"label":"家","city":"杭州","region":null,"country":null,"lat":30.25,"lon":120.0,"source":"manual","updatedAt":5})");
}

PlaceSnapshot index_place(std::string id, std::string name, double lat, double lon) {
  PlaceSnapshot p;
  p.provider = "overture";
  p.providerId = std::move(id);
  p.name = std::move(name);
  p.category = "water";
  p.lat = lat;
  p.lon = lon;
  return p;
}

TEST(PlacePrecision, FlagsBesideTheIndex) {
  using namespace std::string_literals;
  const std::string blob = "TWPREC1\0"s + std::string("\3\0\0\0", 4) + std::string("\1\0\1", 3);
  const auto precision = poi_precision_open(blob);
  ASSERT_TRUE(precision);
  EXPECT_EQ(poi_nearest_m(*precision, 0), kPlacedNearestM);
  EXPECT_EQ(poi_nearest_m(*precision, 1), kSeatNearestM);
  EXPECT_EQ(poi_nearest_m(*precision, 3), 0u);                        // not covered: taken as it is
  EXPECT_FALSE(poi_precision_open(blob.substr(0, blob.size() - 1)));  // count and bytes disagree
  EXPECT_FALSE(poi_precision_open("TWPOI1\0\0"s + std::string("\0\0\0\0", 4)));
  // Without ids a place is known by its ordinal.
  PlaceSnapshot p;
  p.provider = "overture";
  p.providerId = "overture/1";
  EXPECT_EQ(place_nearest_m(*precision, nullptr, p), kSeatNearestM);
  for (const char* id : {"overture/", "overture/1x", "overture/-1", "osm/1"}) {
    p.providerId = id;
    EXPECT_EQ(place_nearest_m(*precision, nullptr, p), 0u) << id;
  }
  p.providerId = "overture/1";
  p.provider = "osm";
  EXPECT_EQ(place_nearest_m(*precision, nullptr, p), 0u);
  // With ids, by its id and only at its record's position.
  PoiIds ids;
  ids.byOrdinal = {"a-0", "a-1", "a-2"};
  ids.ordinals = {{"a-0", 0}, {"a-1", 1}, {"a-2", 2}};
  ids.positions = {{30.0f, 120.0f}, {31.0f, 121.0f}, {32.0f, 122.0f}};
  const struct {
    std::string id;
    double lat;
    uint32_t nearest;
  } rows[] = {
      {"overture/a-0", 30.0, kPlacedNearestM},
      {"overture/a-0", 30.0017, kPlacedNearestM},  // 189 m off
      {"overture/a-0", 30.0018, kSeatNearestM},    // 200 m off: not where its record now is
      {"overture/a-1", 31.0, kSeatNearestM},
      {"overture/a-2", 32.0, kPlacedNearestM},
      {"overture/a-9", 30.0, kSeatNearestM},  // unknown here
      {"overture/0", 30.0, kSeatNearestM},    // an earlier build's ordinal
  };
  for (const auto& r : rows) {
    PlaceSnapshot q = index_place(r.id, "某地", r.lat, 120.0 + (r.lat >= 32 ? 2 : r.lat >= 31 ? 1 : 0));
    EXPECT_EQ(place_nearest_m(*precision, &ids, q), r.nearest) << r.id << " " << r.lat;
  }
  EXPECT_EQ(place_nearest_m(PoiPrecision{}, &ids, index_place("overture/a-1", "某地", 31, 121)),
            0u);  // another index: positions as they are
  EXPECT_TRUE(too_near_for_position(kSeatNearestM, 30'000));
  EXPECT_FALSE(too_near_for_position(kSeatNearestM, 30'001));
  EXPECT_FALSE(too_near_for_position(0, 100));
  // The shipped flags cover the shipped index record for record.
  EXPECT_GT(poi_precision().flags.size(), 5'000u);
}

TEST(EarlierPlaces, FoundByOrdinalNameAndPosition) {
  PoiIds ids;
  ids.byOrdinal = {"5a-74", "nkcr-9"};
  ids.ordinals = {{"5a-74", 0}, {"nkcr-9", 1}};
  PoiEarlier earlier;
  // The older build: record 0 吴中太湖 at (31.3, 120.6); the newer: record 0 甲寺, record 1 吴中太湖旅游区.
  earlier.builds = {{{poi_name_hash("吴中太湖"), 31.3f, 120.6f, 0}},
                    {{poi_name_hash("甲寺"), 30.0f, 120.0f, 1}, {poi_name_hash("吴中太湖旅游区"), 31.47f, 120.28f, 0},
                     {poi_name_hash("乙湖"), 29.0f, 119.0f, std::nullopt}}};
  const struct {
    const char* id;
    const char* name;
    double lat, lon;
    std::optional<std::string> found;
  } rows[] = {
      {"overture/0", "吴中太湖", 31.3, 120.6, "overture/5a-74"},        // the older build's record 0
      {"overture/1", "吴中太湖旅游区", 31.47, 120.28, "overture/5a-74"},  // the newer build's record 1
      {"overture/0", "甲寺", 30.0, 120.0, "overture/nkcr-9"},           // newest first
      {"overture/0", "甲寺", 30.0, 120.0021, std::nullopt},             // 202 m off
      {"overture/1", "吴中太湖", 31.3, 120.6, std::nullopt},             // another ordinal
      {"overture/2", "乙湖", 29.0, 119.0, std::nullopt},                 // no place here any more
      {"overture/3", "吴中太湖", 31.3, 120.6, std::nullopt},             // beyond every build
      {"overture/5a-74", "吴中太湖", 31.47, 120.28, std::nullopt},       // already this build's
  };
  for (const auto& r : rows) {
    PlaceSnapshot p = index_place(r.id, r.name, r.lat, r.lon);
    EXPECT_EQ(earlier_place_id(earlier, ids, p), r.found) << r.id << " " << r.name;
  }
  PlaceSnapshot osm = index_place("overture/0", "吴中太湖", 31.3, 120.6);
  osm.provider = "osm";
  EXPECT_FALSE(earlier_place_id(earlier, ids, osm));

  // In a travel record: kept places, the trip under way, past trips and their souvenirs.
  TravelState t;
  t.candidates = {index_place("overture/0", "吴中太湖", 31.3, 120.6),
                  index_place("overture/7", "别处", 31.3, 120.6)};
  Trip past;
  past.status = "settled";
  past.place = t.candidates[0];
  t.trips = {past};
  t.active = past;
  Collectible c;
  c.placeId = "overture:overture/0";
  t.collectibles = {c};
  EXPECT_EQ(resolve_earlier_places(t, earlier, &ids), 3u);
  EXPECT_EQ(t.candidates[0].providerId, "overture/5a-74");
  EXPECT_EQ(t.candidates[0].name, "吴中太湖");  // only the id changes
  EXPECT_EQ(t.candidates[0].lat, 31.3);
  EXPECT_EQ(t.candidates[1].providerId, "overture/7");  // unresolved: kept as stored
  EXPECT_EQ(t.trips[0].place.providerId, "overture/5a-74");
  EXPECT_EQ(t.active->place.providerId, "overture/5a-74");
  EXPECT_EQ(t.collectibles[0].placeId, "overture:overture/5a-74");
  EXPECT_EQ(resolve_earlier_places(t, earlier, &ids), 0u);  // once is enough
  EXPECT_EQ(resolve_earlier_places(t, earlier, nullptr), 0u);
}

TEST(CityRegions, LatinNamesInsideTheirRegion) {
  const CityRegions regions = parse_city_regions(
      "110000\t北京市|北京|Beijing|beijingshi\n210000\t辽宁省|辽宁|Liaoning\n510000\t四川省|四川|Sichuan\n-\n"
      "朝阳区\t39.9181\t116.4324\t110000\n朝阳市\t41.5703\t120.4586\t210000\n朝阳县\t41.3\t120.2\t210000\n"
      "甲区\t30\t104\t510000\n甲县\t30.5\t104.5\t510000\n");
  ASSERT_EQ(regions.regions.size(), 3u);
  const std::vector<City> table = {
      city("朝阳市", 41.5703, 120.4586, {"Chaoyang", "朝阳"}, 2, 100),
      city("朝阳县", 41.3, 120.2, {"Chaoyang"}, 1, 50),
      city("朝阳区", 39.9181, 116.4324, {"Chaowai", "Chaoyang", "朝阳"}, 1, 0),
      city("甲区", 30, 104, {"Jia"}, 1, 9),
      city("甲县", 30.5, 104.5, {"Jia"}, 1, 8),
      city("乙市", 1, 2, {"Yi"}, 2, 1),  // in no region of the text
  };
  using K = RegionalMatch::Kind;
  const struct {
    const char* name;
    std::optional<std::string> region;
    K kind;
    const char* city;
  } rows[] = {
      {"Chaoyang", "Beijing", K::found, "朝阳区"},
      {"Chao Yang", "Beijing Shi", K::found, "朝阳区"},
      {"chaoyang", "北京市", K::found, "朝阳区"},
      {"Chaoyang", "Liaoning Province", K::found, "朝阳市"},  // the higher rank of the region
      {"Chaoyang", "Sichuan", K::ambiguousOrOutside, ""},
      {"Chaoyang", std::nullopt, K::ambiguousOrOutside, ""},
      {"Chaoyang", "Atlantis", K::ambiguousOrOutside, ""},
      {"Jia", "Sichuan", K::ambiguousOrOutside, ""},  // two rows of one rank
      {"Yi", "Beijing", K::ambiguousOrOutside, ""},
      {"Nowhere", "Beijing", K::unknownName, ""},
  };
  for (const auto& r : rows) {
    const auto m = match_city_in_region(table, regions, r.name, r.region);
    EXPECT_EQ(m.kind, r.kind) << r.name << " in " << r.region.value_or("-");
    if (r.kind == K::found) {
      EXPECT_EQ(m.hit->name, r.city) << r.name;
    }
  }
  EXPECT_TRUE(is_latin_name("Ürümqi"));
  EXPECT_TRUE(is_latin_name("Xi'an"));
  EXPECT_FALSE(is_latin_name("朝阳"));
  EXPECT_FALSE(is_latin_name(" "));
  EXPECT_EQ(region_key("Inner Mongolia Autonomous Region"), "innermongolia");
  EXPECT_EQ(region_key("新疆维吾尔自治区"), "新疆维吾尔");
  EXPECT_EQ(region_code_of(city_regions(), "Xinjiang Uyghur Autonomous Region"), "650000");
  EXPECT_EQ(region_code_of(city_regions(), "Shaanxi"), "610000");
  EXPECT_EQ(region_code_of(city_regions(), "Shanxi"), "140000");
  EXPECT_EQ(region_code_of(city_regions(), "Hong Kong SAR"), "810000");
  EXPECT_FALSE(region_code_of(city_regions(), "Ohio"));
  // The shipped text knows the region of every shipped row.
  for (const auto& c : city_table()) EXPECT_TRUE(city_region_code(city_regions(), c)) << c.name;
}

TEST(Landmarks, BuiltInTable) {
  const auto& table = landmark_table();
  ASSERT_EQ(table.size(), 40u);
  EXPECT_EQ(table.front().id, "eiffel");
  EXPECT_EQ(table.back().id, "blue_lagoon");
  std::map<std::string, int> counts;
  for (const auto& l : table) ++counts[l.category];
  EXPECT_EQ(counts, (std::map<std::string, int>{
                        {"old", 16}, {"high", 8}, {"water", 5}, {"green", 4}, {"city", 4}, {"museum", 3}}));
  const auto places = world_landmark_ids();
  const auto fuji =
      std::find_if(places.begin(), places.end(), [](const auto& p) { return p.providerId == "world/fuji"; });
  ASSERT_NE(fuji, places.end());
  EXPECT_EQ(*fuji, (PlaceSnapshot{"world", "world/fuji", "富士山", "high", 35.3606, 138.7274, "静冈", "日本"}));
  EXPECT_EQ(table[2].lon, -0.127);
}

TEST(Landmarks, OneBadRowEmptiesTheTable) {
  const std::string row = R"({"id":"a","name":"甲","category":"old","lat":1,"lon":2,"city":"c","country":"k"})";
  EXPECT_EQ(parse_landmark_table("[" + row + "]").size(), 1u);
  EXPECT_TRUE(parse_landmark_table(R"([{"id":"a","name":"甲","category":"old","lat":1,"lon":2,"city":"c"}])").empty());
  EXPECT_TRUE(
      parse_landmark_table(
          "[" + row + R"(,{"id":"b","id":"c","name":"乙","category":"old","lat":1,"lon":2,"city":"c","country":"k"}])")
          .empty());
  EXPECT_TRUE(
      parse_landmark_table(R"([{"id":"a","name":"甲","category":"old","lat":"1","lon":2,"city":"c","country":"k"}])")
          .empty());
}

}  // namespace
}  // namespace tide
