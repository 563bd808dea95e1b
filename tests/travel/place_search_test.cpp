#include <gtest/gtest.h>

#include "support/poi_blob.h"
#include "travel/place_search.h"

namespace tide {
namespace {

TEST(PlaceSearch, Families) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(search_families("湖"), V{"water"});
  EXPECT_EQ(search_families("古塔"), (V{"high", "old"}));
  EXPECT_EQ(search_families("美术馆"), V{"museum"});
  EXPECT_EQ(search_families("西湖公园"), V{});  // four characters
  EXPECT_EQ(search_families("abc"), V{});
}

TEST(PlaceSearch, KeptPlaceMatches) {
  PlaceSnapshot park{"osm", "way/1", "玄武公园", "water", 1, 2, {}, {}};
  PlaceSnapshot lake{"osm", "way/2", "西湖公园", "green", 1, 2, {}, {}};
  auto m = kept_place_matches({park, lake}, "湖", search_families("湖"));
  ASSERT_EQ(m.size(), 2u);  // the family keeps 玄武公园 although its name lacks 湖
  m = kept_place_matches({park, lake}, "西湖公园", search_families("西湖公园"));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].providerId, "way/2");
}

TEST(PlaceSearch, PoiScoresAndRanking) {
  const std::string blob = test::poi_blob({
      {"Park Hotel", 30.0f, 120.0f, 1, 50},
      {"park", 30.0f, 120.0f, 6, 50},
      {"Old PARK lane", 30.0f, 120.0f, 1, 50},
      {"par", 30.0f, 120.0f, 1, 50},
      {"Faraway park", 30.0f, 123.7f, 1, 50},  // about 356 km: −200
      {"Near park", 30.0f, 120.0207f, 1, 50},  // about 1,995 m: −1
  });
  const PoiIndex index = poi_index_open(blob);
  auto hits = poi_name_hits(index, "PARK", 30.0, 120.0);
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[0].score, 50 + 1000 + 60 + 200u);  // prefix
  EXPECT_EQ(hits[1].score, 50 + 1200 + 200u);       // equal, code 6 has no bonus
  EXPECT_EQ(hits[2].score, 50 + 700 + 60 + 200u);   // later
  EXPECT_EQ(hits[3].score, 50 + 700 + 60 - 200 + 200u);
  EXPECT_EQ(hits[4].score, 50 + 700 + 60 - 1 + 200u);
  auto places = poi_search_places(index, "PARK", 30.0, 120.0);
  ASSERT_EQ(places.size(), 5u);
  EXPECT_EQ(places[0].name, "park");
  EXPECT_EQ(places[1].name, "Park Hotel");
  // Non-ASCII bytes are matched exactly.
  const std::string cjk = test::poi_blob({{"ÄPARK", 30.0f, 120.0f, 1, 50}});
  EXPECT_TRUE(poi_name_hits(poi_index_open(cjk), "äpark", 30, 120).empty());
  EXPECT_EQ(poi_name_hits(poi_index_open(cjk), "Äpark", 30, 120).size(), 1u);
}

TEST(PlaceSearch, ThirtyHitsGiveTwelveAtMost) {
  std::vector<test::PoiRec> recs;
  for (int i = 0; i < 30; ++i) recs.push_back({"湖" + std::to_string(i), 30.0f + i * 0.01f, 120.0f, 0, 80});
  const std::string blob = test::poi_blob(recs);
  EXPECT_EQ(poi_search_places(poi_index_open(blob), "湖", 30.0, 120.0).size(), 12u);
}

}  // namespace
}  // namespace tide
