// Overpass replies, the tag rules and the candidate list.
#include <gtest/gtest.h>

#include "core/places/candidate_list.h"
#include "core/places/osm.h"
#include "core/travel/geo.h"

namespace tide {
namespace {

OsmTags tags(std::initializer_list<std::pair<const std::string, std::string>> list) { return OsmTags(list); }

TEST(OverpassReply, ReadsElements) {
  auto r = overpass_read_response(R"( {"version":0.6,"elements":[
      {"type":"way","id":4242,"center":{"lon":2.5},"tags":{"name":"甲","name":"乙"}},
      {"type":"node","id":1,"lat":31,"lon":121.5,"center":null},
      {}
    ]} )");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->elements.size(), 3u);
  const auto& way = r->elements[0];
  EXPECT_EQ(way.type, "way");
  EXPECT_EQ(way.id, 4242u);
  EXPECT_EQ(way.center, (OverpassCenter{0.0, 2.5}));
  EXPECT_EQ(way.tags.at("name"), "乙");  // a repeated tag keeps the later value
  EXPECT_EQ(r->elements[1].lat, std::optional<double>(31.0));
  EXPECT_FALSE(r->elements[1].center);
  EXPECT_EQ(r->elements[2], OverpassElement{});
  EXPECT_TRUE(overpass_read_response("{}")->elements.empty());
  EXPECT_TRUE(overpass_read_response(R"({"elements":[]})")->elements.empty());
  for (const char* bad :
       {"42", "\"text\"", "<html></html>", R"({"elements":[{"tags":{"name":1}}]})", R"({"elements":[{"id":1,"id":2}]})",
        R"({"elements":[]} x)", R"({"elements":null})", R"({"elements":[{"id":-1}]})", ""})
    EXPECT_FALSE(overpass_read_response(bad)) << bad;
}

TEST(OsmTags, DisplayNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Victoria Park 维多利亚公园", "维多利亚公园"},
      {"西湖 West Lake", "西湖"},
      {"人民公园 (People Park)", "人民公园"},
      {"A1公园", "公园"},
      {"7天酒店", "7天酒店"},
      {"X馆", "X馆"},
      {"K11", "K11"},
      {" 中山 公园 ", "中山 公园"},
      {"Tower—塔楼", "塔楼"},
      {"·湖心亭·", "湖心亭"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(osm_display_name(tags({{"name", in}})), out) << in;
  EXPECT_EQ(osm_display_name(tags({{"name:zh", "   "}, {"name", "外滩"}})), "外滩");
  EXPECT_EQ(osm_display_name(tags({{"name:en", "Bund"}, {"short_name", "滩"}})), "Bund");
  EXPECT_FALSE(osm_display_name(tags({{"name", "\u3000"}})));
  EXPECT_FALSE(osm_display_name(tags({{"alt_name", "外滩"}})));
}

TEST(OsmTags, CategoriesAndExclusion) {
  EXPECT_EQ(osm_category(tags({{"tourism", "museum"}, {"historic", "yes"}})), "museum");
  EXPECT_EQ(osm_category(tags({{"natural", "peak"}, {"leisure", "park"}})), "green");
  EXPECT_EQ(osm_category(tags({{"waterway", "canal"}})), "water");
  EXPECT_EQ(osm_category(tags({{"historic", " ruins "}})), "old");
  EXPECT_EQ(osm_category(tags({{"place", "village"}})), "city");
  EXPECT_EQ(osm_category(tags({{"man_made", "observation_tower"}})), "high");
  EXPECT_FALSE(osm_category(tags({{"tourism", "Museum"}})));  // case-sensitive
  EXPECT_FALSE(osm_category(tags({{"historic", " "}})));
  EXPECT_TRUE(osm_is_excluded(tags({{"amenity", "hospital"}})));
  EXPECT_TRUE(osm_is_excluded(tags({{"access", " private "}})));
  EXPECT_TRUE(osm_is_excluded(tags({{"military", "base"}})));
  EXPECT_TRUE(osm_is_excluded(tags({{"landuse", "cemetery"}})));
  EXPECT_FALSE(osm_is_excluded(tags({{"access", "yes"}, {"military", ""}})));
}

TEST(OsmTags, ElementsToPlaces) {
  OverpassElement way{"way",
                      4242,
                      std::nullopt,
                      std::nullopt,
                      OverpassCenter{31.1, 121.2},
                      tags({{"name", "世纪公园"},
                            {"leisure", "park"},
                            {"addr:country", " 中国 "},
                            {"addr:province", "  "},
                            {"addr:state", "上海"},
                            {"addr:city", "上海市"},
                            {"addr:county", "浦东新区"}})};
  auto p = osm_element_to_place(way);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (PlaceSnapshot{"osm", "way/4242", "世纪公园", "green", 31.1, 121.2, "上海市 · 浦东新区", " 中国 "}));

  OverpassElement node{"node", 7, 30.0, 120.0, std::nullopt, tags({{"name", "断桥"}, {"historic", "bridge"}})};
  p = osm_element_to_place(node);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->lat, 30.0);
  EXPECT_FALSE(p->admin);
  EXPECT_FALSE(p->country);

  auto without = [&](auto change) {
    OverpassElement e = node;
    change(e);
    return osm_element_to_place(e).has_value();
  };
  EXPECT_FALSE(without([](auto& e) { e.lon.reset(); }));
  EXPECT_FALSE(without([](auto& e) { e.lat = 91.0; }));
  EXPECT_FALSE(without([](auto& e) { e.tags["amenity"] = "hospital"; }));
  EXPECT_FALSE(without([](auto& e) { e.tags.erase("historic"); }));
  EXPECT_FALSE(without([](auto& e) { e.tags.erase("name"); }));
  EXPECT_TRUE(without([](auto& e) { e.center = OverpassCenter{1, 2}; }));

  const auto places = overpass_elements_to_places({node, OverpassElement{}, way});
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[1].providerId, "way/4242");
  auto named = places;
  named[0].name = "Bund";
  EXPECT_EQ(cjk_named_places(named).size(), 1u);
}

TEST(OsmTags, JoinRegionParts) {
  using O = std::optional<std::string>;
  EXPECT_EQ(join_region_parts(O("浙江省"), O("杭州市"), O("西湖区")), "浙江省 · 杭州市 · 西湖区");
  EXPECT_EQ(join_region_parts(O("上海"), O("上海市"), O(" 黄浦区 ")), "上海 · 黄浦区");
  EXPECT_EQ(join_region_parts(O(" "), std::nullopt, O("")), std::nullopt);
  EXPECT_EQ(join_region_parts(std::nullopt, O("北京"), O("北京")), "北京");
}

PlaceSnapshot at(std::string id, std::string name, std::string category, double metresNorth, double lonShift = 0) {
  return PlaceSnapshot{"overture",
                       std::move(id),
                       std::move(name),
                       std::move(category),
                       30.0 + metresNorth / kEarthRadiusM * kRadToDeg,
                       120.0 + lonShift,
                       std::nullopt,
                       std::nullopt};
}

std::string ids(const std::vector<PlaceSnapshot>& places) {
  std::string s;
  for (const auto& p : places) s += p.providerId + " ";
  return s;
}

TEST(CandidateList, DedupeAndWindow) {
  const std::vector<PlaceSnapshot> places = {
      at("a", "玄武湖", "water", 1'000), at("b", "玄武湖", "water", 1'150),  // 150 m: one place
      at("c", "玄武湖", "water", 1'250),                                     // 250 m from a: stays
      at("a", "别处", "green", 6'000),                                       // same key
      at("d", "近处", "old", 99),        at("e", "边上", "old", 100),
      at("f", "远方", "old", 2'000'000), at("g", "太远", "old", 2'000'001),
  };
  EXPECT_EQ(ids(dedupe_within_200m(places)), "a c d e f g ");
  // The list keeps 100 m to 2,000 km: water a c and old e f, taken in turns.
  EXPECT_EQ(ids(build_candidate_list(places, 30.0, 120.0)), "a e c f ");
}

TEST(CandidateList, BucketsAndRoundRobin) {
  std::vector<PlaceSnapshot> places = {
      at("o3", "古三", "old", 3'000),       at("w2", "水二", "water", 2'000), at("g1", "林一", "green", 1'000),
      at("o1", "古一", "old", 1'000, 0.01), at("x", "别的", "other", 500),    at("w1", "水一", "water", 900),
      at("o2", "古二", "old", 2'000, 0.01),
  };
  EXPECT_EQ(ids(build_candidate_list(places, 30.0, 120.0)), "w1 g1 o1 w2 o2 o3 ");

  std::vector<PlaceSnapshot> water;
  for (int i = 8; i >= 1; --i)
    water.push_back(at("w" + std::to_string(i), "湖" + std::to_string(i), "water", i * 1000.0));
  EXPECT_EQ(ids(build_candidate_list(water, 30.0, 120.0)), "w1 w2 w3 w4 w5 w6 ");

  std::vector<PlaceSnapshot> full;
  for (const char* c : {"city", "museum", "old", "high", "green", "water"})
    for (int i = 0; i < 8; ++i)
      full.push_back(at(std::string(c) + std::to_string(i), std::string(c) + std::to_string(i), c, 200.0 + i * 300));
  const auto list = build_candidate_list(full, 30.0, 120.0);
  ASSERT_EQ(list.size(), 36u);
  EXPECT_EQ(list[0].providerId, "water0");
  EXPECT_EQ(list[5].providerId, "city0");
  EXPECT_EQ(list[35].providerId, "city5");
  EXPECT_TRUE(build_candidate_list({}, 30.0, 120.0).empty());
}

TEST(CandidateList, SamePlace) {
  const auto lake = at("v", "玄武湖", "water", 0);
  EXPECT_TRUE(is_same_place(at("c", "玄武湖公园", "water", 150), lake));
  EXPECT_FALSE(is_same_place(at("c", "玄武湖公园", "green", 150), lake));
  EXPECT_TRUE(is_same_place(at("c", "玄武湖", "green", 150), lake));  // same name, any category
  EXPECT_FALSE(is_same_place(at("c", "玄武湖", "water", 300), lake));
  EXPECT_TRUE(is_same_place(at("v", "别处", "old", 10'000), lake));  // same key
  EXPECT_FALSE(is_same_place(at("c", "西湖景区", "water", 0), at("v2", "西湖", "water", 0)));
  EXPECT_FALSE(is_same_place(at("c", "玄武", "water", 10), at("v2", "玄武湖", "water", 0)));
  EXPECT_TRUE(is_same_place(at("c", "湖心亭", "water", 10), at("v2", "西湖湖心亭", "water", 0)));
}

}  // namespace
}  // namespace tide
