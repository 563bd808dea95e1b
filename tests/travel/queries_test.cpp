#include <gtest/gtest.h>

#include <cmath>

#include "travel/geo_client.h"
#include "travel/queries.h"

namespace tide {
namespace {

TEST(TravelQueries, NumberTexts) {
  struct Case {
    double v;
    const char* shortest;
    const char* three;
    const char* five;
  };
  const Case cases[] = {
      {31.2222, "31.2222", "31.222", "31.22220"},
      {31.0, "31", "31.000", "31.00000"},
      {-0.0, "0", "0.000", "0.00000"},
      {121.4737, "121.4737", "121.474", "121.47370"},
      {-73.9654, "-73.9654", "-73.965", "-73.96540"},
      {1e-7, "0.0000001", "0.000", "0.00000"},
      {-0.0004, "-0.0004", "0.000", "-0.00040"},
      {0.1 + 0.2, "0.30000000000000004", "0.300", "0.30000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortest);
    EXPECT_EQ(shortest_plain(c.v), c.shortest);
    EXPECT_EQ(fixed_decimals(c.v, 3), c.three);
    EXPECT_EQ(fixed_decimals(c.v, 5), c.five);
  }
}

TEST(TravelQueries, FormEncoding) {
  EXPECT_EQ(form_encode("西湖 公园"), "%E8%A5%BF%E6%B9%96+%E5%85%AC%E5%9B%AD");
  EXPECT_EQ(form_encode("a-b_c.d*e~f"), "a-b_c.d*e%7Ef");
  EXPECT_EQ(form_encode("k=v&x/y?+"), "k%3Dv%26x%2Fy%3F%2B");
  EXPECT_EQ(form_pairs({{"q", "a b"}, {"limit", "8"}}), "q=a+b&limit=8");
  EXPECT_EQ(form_pairs({}), "");
}

TEST(TravelQueries, CandidateQueryText) {
  const std::string want =
      "[out:json][timeout:25];\n"
      "(\n"
      "  nwr[\"leisure\"~\"^(park|garden|nature_reserve)$\"][\"name\"](around:3000,31.2222,121);\n"
      "  nwr[\"natural\"~\"^(water|wetland|beach|spring)$\"][\"name\"](around:3000,31.2222,121);\n"
      "  nwr[\"tourism\"~\"^(viewpoint|museum|gallery|attraction)$\"][\"name\"](around:3000,31.2222,121);\n"
      "  nwr[\"amenity\"=\"arts_centre\"][\"name\"](around:3000,31.2222,121);\n"
      "  nwr[\"historic\"][\"name\"](around:3000,31.2222,121);\n"
      "  nwr[\"place\"~\"^(suburb|quarter|neighbourhood)$\"][\"name\"](around:3000,31.2222,121);\n"
      ");\n"
      "out center tags 250;";
  EXPECT_EQ(overpass_candidate_query(1000, 31.2222, 121.0), want);
  EXPECT_NE(overpass_candidate_query(100000, 1, 2).find("(around:25000,1,2);"), std::string::npos);
  EXPECT_NE(overpass_candidate_query(12345, 1, 2).find("(around:12345,1,2);"), std::string::npos);
}

TEST(TravelQueries, NameQueryAndCleanName) {
  EXPECT_EQ(overpass_name_query("西湖", 30.25, 120),
            "[out:json][timeout:20];\nnwr[\"name\"~\"西湖\",i](around:50000,30.25,120);\nout center tags 80;");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"\"西湖\"!", "西湖"},
      {"  West  Lake\t\n公园 ", "West Lake 公园"},
      {"a ! b", "a b"},
      {"a!b", "ab"},
      {"x.*(y)|z$^[]{}\\", "xyz"},
      {"!!!\"", ""},
      {"foo-bar_baz 123", "foo-bar_baz 123"},
      {"Café　北京", "Café 北京"},  // U+3000 is white space
      {"\xff\xfe"
       "ab",
       "ab"},  // bytes that are not UTF-8 are dropped
  };
  for (const auto& c : cases) EXPECT_EQ(clean_overpass_name(c.in), c.out) << c.in;
  // Cut to 64 characters, never with a space at the end.
  std::string longName;
  for (int i = 0; i < 40; ++i) longName += "湖 ";
  const std::string cleaned = clean_overpass_name(longName);
  EXPECT_EQ(cleaned.back() != ' ', true);
  EXPECT_LE(cleaned.size(), 64u * 3);
  EXPECT_EQ(clean_overpass_name(std::string(100, 'a')), std::string(64, 'a'));
}

}  // namespace
}  // namespace tide
