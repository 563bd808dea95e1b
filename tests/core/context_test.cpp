#include "core/context.h"

#include <gtest/gtest.h>

#include <string>

#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::sh;
using testing::TzGuard;

ContextSlotAggregate slot(std::string date, std::string name, uint32_t active, uint32_t unbroken = 0,
                          uint32_t switches = 0) {
  ContextSlotAggregate s;
  s.date = std::move(date);
  s.slot = std::move(name);
  s.activeSec = active;
  s.maxUnbrokenSec = unbroken;
  s.appSwitches = switches;
  return s;
}

std::string day(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "2024-04-%02d", i);
  return buf;
}

TEST(ContextTest, SlotListKeepsTheNewestSeventyFive) {
  std::vector<ContextSlotAggregate> slots;
  for (int i = 0; i < 75; ++i) {
    get_or_push_context_slot(slots, day(1 + i / 5), std::to_string(i % 5));
  }
  ASSERT_EQ(slots.size(), 75u);
  auto& again = get_or_push_context_slot(slots, day(1), "0");
  EXPECT_EQ(&again, &slots.front());  // existing pair found, nothing trimmed
  auto& fresh = get_or_push_context_slot(slots, "2024-05-01", "night");
  EXPECT_EQ(slots.size(), 75u);
  EXPECT_EQ(&fresh, &slots.back());
  EXPECT_EQ(slots.front().date, day(1));
  EXPECT_EQ(slots.front().slot, "1");  // the oldest record went
  EXPECT_EQ(fresh.activeSec, 0u);

  // A list read with more than 75 records keeps them until a new pair comes.
  std::vector<ContextSlotAggregate> big(80);
  for (int i = 0; i < 80; ++i) big[i] = slot(day(1), std::to_string(i), 0);
  get_or_push_context_slot(big, day(1), "3");
  EXPECT_EQ(big.size(), 80u);
  get_or_push_context_slot(big, day(2), "x");
  ASSERT_EQ(big.size(), 75u);
  EXPECT_EQ(big.front().slot, "6");
  EXPECT_EQ(big.back().slot, "x");
}

TEST(ContextTest, BlendMedian) {
  EXPECT_FLOAT_EQ(blend_median(0.5f, {}, 35.0f), 35.0f);
  EXPECT_FLOAT_EQ(blend_median(1.0f, {3.0f, 1.0f, 2.0f}, 35.0f), 2.0f);
  EXPECT_FLOAT_EQ(blend_median(1.0f, {4.0f, 1.0f, 2.0f, 3.0f}, 35.0f), 2.5f);
  EXPECT_FLOAT_EQ(blend_median(0.5f, {10.0f}, 30.0f), 20.0f);
}

TEST(ContextTest, BaselineDefaultsWithoutSamples) {
  const std::vector<ContextSlotAggregate> slots = {slot(day(1), "morning", 119, 4000, 50)};
  const auto b = build_context_baseline(slots, std::nullopt);
  EXPECT_EQ(b.sampleDays, 0u);
  EXPECT_FLOAT_EQ(b.avgSlotActiveMin, 60.0f);
  EXPECT_FLOAT_EQ(b.medianUnbrokenMin, 35.0f);
  EXPECT_FLOAT_EQ(b.normalSwitchPer10m, 6.0f);
  EXPECT_FALSE(b.typicalOffworkHour.has_value());
}

TEST(ContextTest, BaselineWithSevenDaysIgnoresDefaultsAndClamps) {
  std::vector<ContextSlotAggregate> slots;
  for (int i = 1; i <= 7; ++i) {
    // 200 active minutes, 200 unbroken minutes, 40 switches per 10 minutes.
    slots.push_back(slot(day(i), "afternoon", 12000, 12000, 800));
  }
  const auto b = build_context_baseline(slots, uint8_t{18});
  EXPECT_EQ(b.sampleDays, 7u);
  EXPECT_FLOAT_EQ(b.avgSlotActiveMin, 180.0f);   // 200 clamped
  EXPECT_FLOAT_EQ(b.medianUnbrokenMin, 90.0f);   // 200 clamped
  EXPECT_FLOAT_EQ(b.normalSwitchPer10m, 30.0f);  // 40 clamped
  EXPECT_EQ(b.typicalOffworkHour, 18);

  // Three days blend with the defaults at weight 3/7.
  std::vector<ContextSlotAggregate> three;
  for (int i = 1; i <= 3; ++i) three.push_back(slot(day(i), "noon", 6000, 3000, 100));
  const auto c = build_context_baseline(three, std::nullopt);
  const float w = 3.0f / 7.0f;
  EXPECT_FLOAT_EQ(c.avgSlotActiveMin, 100.0f * w + 60.0f * (1 - w));
  EXPECT_FLOAT_EQ(c.medianUnbrokenMin, 50.0f * w + 35.0f * (1 - w));
  EXPECT_FLOAT_EQ(c.normalSwitchPer10m, 10.0f * w + 6.0f * (1 - w));
}

TEST(ContextTest, MatrixListsTodaysSlotsFromSixtySeconds) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 2, 20, 0);
  ContextState state;
  state.slots.push_back(slot("2024-05-02", "morning", 59));
  auto busy = slot("2024-05-02", "evening", 600, 330, 30);
  busy.bucketCreateSec = 300;
  busy.bucketReadSec = 200;
  busy.micSec = 90;
  busy.batterySec = 450;
  busy.afterSunsetSec = 200;
  busy.lightModeSec = 150;
  busy.careConfirmed = 2;
  busy.careSnoozed = 1;
  busy.longMeetings = 1;
  state.slots.push_back(busy);
  state.slots.push_back(slot("2024-05-01", "night", 1300, 3100));
  state.weights.samples = 9;
  ContextBaseline b;
  b.normalSwitchPer10m = 6.0f;
  b.medianUnbrokenMin = 35.4f;
  const auto m = build_context_matrix(state, b, LiveContextVector{0.125f, 0.5f, 0.333f, 1.0f, -0.375f}, now, 0);

  EXPECT_EQ(m["baseline"]["medianUnbrokenMin"], 35);
  EXPECT_EQ(m["baseline"]["typicalOffworkHour"], nullptr);
  ASSERT_EQ(m["todaySlots"].size(), 1u);
  const auto& s = m["todaySlots"][0];
  EXPECT_EQ(s["slot"], "傍晚");
  EXPECT_EQ(s["activeMin"], 10);
  EXPECT_EQ(s["maxUnbrokenMin"], 6);  // 5.5 rounds away from zero
  EXPECT_DOUBLE_EQ(s["buckets"]["create"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(s["buckets"]["read"].get<double>(), 0.33);
  EXPECT_DOUBLE_EQ(s["switchVsBaseline"].get<double>(), 5.0);  // 30 per 10 min / 6
  EXPECT_EQ(s["media"]["micMin"], 2);                          // 1.5 rounds up
  EXPECT_DOUBLE_EQ(s["env"]["batteryRatio"].get<double>(), 0.75);
  EXPECT_EQ(s["env"]["lightAfterSunsetMin"], 3);  // min(200, 150) / 60 = 2.5
  EXPECT_EQ(s["care"]["confirmed"], 2);
  EXPECT_EQ(m["weekTexture"]["longMeetings"], 1);
  EXPECT_EQ(m["weekTexture"]["lateNightDays"], 1);
  EXPECT_EQ(m["weekTexture"]["deepFocusDays"], 1);
  EXPECT_EQ(m["weekTexture"]["mobileWorkDays"], 0);
  EXPECT_EQ(m["feedbackSamples"], 9);
  EXPECT_DOUBLE_EQ(m["liveVector"]["visualLoad"].get<double>(), 0.13);
  EXPECT_DOUBLE_EQ(m["liveVector"]["rhythmDrift"].get<double>(), -0.38);
  EXPECT_FALSE(build_context_matrix(state, b, std::nullopt, now, 0).contains("liveVector"));
}

}  // namespace
}  // namespace tide
