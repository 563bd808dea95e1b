// The printed lines of a trip receipt, byte for byte.
#include <gtest/gtest.h>

// Cases name only the record fields they are about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <limits>

#include "core/travel/receipt_lines.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

Trip sample_trip() {
  Trip t;
  t.id = "trip_1";
  t.place = PlaceSnapshot{.provider = "osm",
                          .providerId = "way/1",
                          .name = "西湖",
                          .category = "water",
                          .lat = 30.2431,
                          .lon = 120.1493,
                          .admin = "浙江省",
                          .country = "中国"};
  t.origin = HomeFix{.label = "杭州家", .source = "ip"};
  t.distanceM = 12'345;
  t.bearingDeg = 23;
  t.startedAt = testing::sh(2025, 12, 3, 9, 5);
  t.endsAt = t.startedAt + 25 * 60'000 + 59'000;
  t.cost = 20;
  t.weather = "晴 12°C";
  return t;
}

TEST(TripReceiptLines, FullLayout) {
  testing::TzGuard tz("Asia/Shanghai");
  const Collectible souvenir{.name = "一枚贝壳碎片", .visitCount = 2};
  const auto lines = compose_trip_receipt_lines(sample_trip(), 12, {"一", "二", "三"}, souvenir, 30, 239);
  const std::vector<std::string> expected = {
      "TideMark",
      "TRIP RECEIPT              No. 0012",
      "2025-12-03  09:05 → 09:30",
      "",
      "FROM   杭州家 · 网络大致位置",
      "TO     西湖 · water",
      "AREA   浙江省 (30.2431 N 120.1493 E)",
      "DIST   约 12.3 公里 · 东北",
      "TIME   25 min",
      "WX     晴 12°C",
      "",
      "- - - - - - - - - - - - - -",
      "一",
      "二",
      "三",
      "- - - - - - - - - - - - - -",
      "COLLECTIBLE",
      "一枚贝壳碎片 / 第 2 次",
      "- - - - - - - - - - - - - -",
      "TRIP COST        -20",
      "VITALITY AT RETURN  30",
      "GROWTH           239 / 240",
      "它替你去看看 · 非你本人行程",
  };
  EXPECT_EQ(lines, expected);
}

TEST(TripReceiptLines, NumbersOriginsAndAreas) {
  testing::TzGuard tz("Asia/Shanghai");
  auto line = [](const Trip& t, std::size_t i, uint32_t no = 1, int64_t growth = 0) {
    return compose_trip_receipt_lines(t, no, {}, std::nullopt, 0, growth)[i];
  };
  Trip t = sample_trip();
  EXPECT_EQ(line(t, 1, 1), "TRIP RECEIPT              No. 0001");
  EXPECT_EQ(line(t, 1, 12345), "TRIP RECEIPT              No. 12345");

  t.origin->source = "system";
  EXPECT_EQ(line(t, 4), "FROM   杭州家 · 当前位置");
  t.origin->source = "search";
  EXPECT_EQ(line(t, 4), "FROM   杭州家 · 手动设定 · 大致位置");
  t.origin.reset();
  EXPECT_EQ(line(t, 4), "FROM   上次的出发地 · 手动设定 · 大致位置");

  struct Area {
    std::optional<std::string> country, admin;
    const char* text;
  };
  const Area areas[] = {
      {"日本", "東京都", "AREA   日本 · 東京都 (30.2431 N 120.1493 E)"},
      {"日本", std::nullopt, "AREA   日本 (30.2431 N 120.1493 E)"},
      {" 中华人民共和国 ", "浙江省", "AREA   浙江省 (30.2431 N 120.1493 E)"},
      {"法国", "法国巴黎", "AREA   法国巴黎 (30.2431 N 120.1493 E)"},
      {"  ", std::nullopt, "LOC    30.2431 N  120.1493 E"},
  };
  for (const auto& a : areas) {
    t.place.country = a.country;
    t.place.admin = a.admin;
    EXPECT_EQ(line(t, 6), a.text);
  }
  t.place.country.reset();
  t.place.admin.reset();
  t.place.lat = -33.86882;
  t.place.lon = 151.20929;
  EXPECT_EQ(line(t, 6), "LOC    -33.8688 N  151.2093 E");
}

TEST(TripReceiptLines, CompassDurationWeatherAndGrowth) {
  testing::TzGuard tz("Asia/Shanghai");
  Trip t = sample_trip();
  auto line = [&](std::size_t i, int64_t growth = 0) {
    return compose_trip_receipt_lines(t, 1, {}, std::nullopt, 0, growth)[i];
  };
  const std::pair<uint16_t, const char*> sectors[] = {{0, "北"},     {22, "北"},  {23, "东北"}, {90, "东"},
                                                      {337, "西北"}, {338, "北"}, {359, "北"}};
  for (const auto& [deg, name] : sectors) {
    t.bearingDeg = deg;
    EXPECT_EQ(line(7), std::string("DIST   约 12.3 公里 · ") + name) << deg;
  }
  t.endsAt = t.startedAt + 25 * 60'000;
  EXPECT_EQ(line(8), "TIME   25 min");
  t.weather = "  ";
  EXPECT_EQ(line(9), "WX     —");
  t.weather.reset();
  EXPECT_EQ(line(9), "WX     —");
  // Without a souvenir the COLLECTIBLE block has no line of its own.
  EXPECT_EQ(compose_trip_receipt_lines(t, 1, {"a"}, std::nullopt, 0, 0).size(), 20u);
  EXPECT_EQ(line(17, 2999), "GROWTH           2999 / 3000");
  EXPECT_EQ(line(17, 3000), "GROWTH           3000 / MAX");
  EXPECT_EQ(line(17, -5), "GROWTH           -5 / 240");
}

TEST(TripReceiptLines, ClockLabel) {
  testing::TzGuard tz("Asia/Shanghai");
  EXPECT_EQ(clock_label(testing::sh(2025, 1, 2, 7, 4)), "07:04");
  EXPECT_EQ(clock_label(std::numeric_limits<int64_t>::max()), "");
}

}  // namespace
}  // namespace tide
