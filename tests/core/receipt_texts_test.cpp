#include "core/receipt_texts.h"

#include <gtest/gtest.h>

#include "core/journeys.h"
#include "core/variant.h"

namespace tide {
namespace {

TEST(ReceiptTextsTest, FormatsDurationsInChinese) {
  struct Case {
    int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {-5, "0 分钟"},
      {0, "0 分钟"},
      {59'999, "0 分钟"},
      {60'000, "1 分钟"},
      {3'599'999, "59 分钟"},
      {3'600'000, "1 小时"},
      {3'659'999, "1 小时"},
      {5'400'000, "1 小时 30 分"},
      {36'060'000, "10 小时 1 分"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration_zh(c.ms), c.text) << c.ms;
}

TEST(ReceiptTextsTest, KeepsAtMostThreeDistinctLines) {
  std::vector<std::string> lines;
  push_unique_line(lines, "a");
  push_unique_line(lines, "a");
  push_unique_line(lines, "b");
  push_unique_line(lines, "c");
  push_unique_line(lines, "d");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(ReceiptTextsTest, FillsPlaceholdersInOrder) {
  EXPECT_EQ(fill("有 {} 天，共 {} ml", {"2", "3400"}), "有 2 天，共 3400 ml");
  EXPECT_EQ(fill("{}{}", {"x"}), "x{}");
  EXPECT_EQ(fill("无", {}), "无");
}

TEST(VariantTest, FnvMatchesKnownVectorsAndWraps) {
  // Published FNV-1a 64 test vectors.
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
  const uint64_t max = ~0ULL;
  EXPECT_EQ(pick_variant(max, 1, 3), 0u);  // wraps to 0 before the remainder
  EXPECT_EQ(pick_variant(max, 2, 2), 1u);
  EXPECT_EQ(pick_variant(7, 0, 2), 1u);
}

TEST(JourneyTableTest, EightRowsInTheirFixedOrder) {
  const auto& rows = journey_definitions();
  ASSERT_EQ(rows.size(), 8u);
  const char* ids[] = {"stage_0", "stage_1",    "stage_2",     "stage_3",
                       "stage_4", "trip_river", "home_window", "special_forest"};
  const size_t steps[] = {3, 3, 3, 3, 3, 4, 4, 4};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(rows[i].id, ids[i]);
    EXPECT_EQ(rows[i].steps.size(), steps[i]) << ids[i];
    for (const auto& s : rows[i].steps) {
      EXPECT_TRUE(s.choices.empty() || s.choices.size() == 2) << ids[i];
    }
  }
  EXPECT_EQ(find_journey_definition("trip_river")->steps[2].choices[0], "在石阶上坐一会儿");
  EXPECT_EQ(find_journey_definition("special_forest")->minCares, 3u);
  EXPECT_EQ(find_journey_definition("Stage_0"), nullptr);
}

}  // namespace
}  // namespace tide
