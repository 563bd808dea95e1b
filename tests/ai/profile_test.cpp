#include <gtest/gtest.h>

#include "ai/profile.h"
#include "core/day_key.h"
#include "core/tz_guard.h"
#include "store/store_data.h"

namespace tide {
namespace {

using nlohmann::json;

int64_t local_ms(int y, int m, int d, int h, int min = 0) { return local_ms_at(LocalDate{y, m, d}, h, min); }

PromptOutcome outcome(int64_t at, std::optional<CareType> t, const char* action, uint8_t hour = 10) {
  PromptOutcome o;
  o.at = at;
  o.careType = t;
  o.action = action;
  o.hour = hour;
  return o;
}

TEST(BehaviorSummary, EmptyDocument) {
  testing::TzGuard tz("Asia/Shanghai");
  const int64_t now = local_ms(2026, 5, 10, 15);
  StoreData d = default_store_data(now);
  const BehaviorSummary s = summarize_recent_mood(d, now);
  EXPECT_EQ(s, BehaviorSummary{});
  const json p = build_behavior_profile(d, now, std::nullopt);
  EXPECT_EQ(p["last7"],
            (json{{"activeMin", 0}, {"careCount", 0}, {"eyesCount", 0}, {"movementCount", 0}, {"waterMl", 0}}));
  EXPECT_EQ(p["behavior"]["avgOffworkHour"], nullptr);
  EXPECT_EQ(p["behavior"]["snoozePeakHours"], json::array());
  EXPECT_EQ(p["localTime"], "2026-05-10 15:00");
  EXPECT_TRUE(p["goals"].empty());
  EXPECT_EQ(p.contains("contextMatrix"),
            d.settings.privacy.detectionEnabled && d.settings.privacy.contextSignalsEnabled);
  d.settings.privacy.contextSignalsEnabled = false;
  EXPECT_FALSE(build_behavior_profile(d, now, std::nullopt).contains("contextMatrix"));
  EXPECT_EQ(p.dump().substr(0, 12), R"({"behavior":)");
}

TEST(BehaviorSummary, WindowsFollowRealTimeAcrossADaylightSavingChange) {
  testing::TzGuard tz("Europe/Berlin");  // clocks go forward on 2026-03-29
  const int64_t now = local_ms(2026, 3, 30, 12);
  StoreData d = default_store_data(now);
  d.settings.work.dayCutoffHour = 0;
  d.segments.push_back({"s1", local_ms(2026, 3, 29, 0), local_ms(2026, 3, 30, 0, 30), ActivityState::active});
  CareEvent e;
  e.id = "e";
  e.types = {CareType::water};
  e.confirmedByUser = true;
  e.startTime = local_ms(2026, 3, 29, 18);
  e.amountMl = 200;
  d.events.push_back(e);
  const BehaviorSummary s = summarize_recent_mood(d, now);
  EXPECT_EQ(s.sampleDays, 2u);
  // 23.5 h in the window of the 29th (a 23-hour day plus the hour its window
  // runs into the 30th) and the half hour of the 30th: 1440 minutes over two days.
  EXPECT_EQ(s.avgActiveMin, 720u);
  EXPECT_EQ(s.avgOffworkHour, 18);
}

TEST(BehaviorSummary, RatesPeaksCareAndMood) {
  testing::TzGuard tz("Asia/Shanghai");
  const int64_t now = local_ms(2026, 5, 10, 15);
  StoreData d = default_store_data(now);
  auto& o = d.ai.promptOutcomes;
  o.push_back(outcome(now - 1000, CareType::water, "confirmed"));
  o.push_back(outcome(now - 1000, CareType::water, "dismissed"));
  o.push_back(outcome(now - 1000, CareType::water, "muted"));  // ignored
  o.push_back(outcome(now - 1000, CareType::movement, "confirmed"));
  o.push_back(outcome(now - 1000, CareType::movement, "snoozed", 14));
  o.push_back(outcome(now - 1000, CareType::eyes, "snoozed", 14));
  o.push_back(outcome(now - 1000, std::nullopt, "snoozed", 9));
  o.push_back(outcome(now - 1000, std::nullopt, "snoozed", 9));
  o.push_back(outcome(now - 1000, std::nullopt, "snoozed", 16));
  o.push_back(outcome(now + 1, CareType::eyes, "confirmed"));                  // after now: outside
  o.push_back(outcome(now - 30 * 86'400'000LL, CareType::eyes, "confirmed"));  // too old
  d.reflections.push_back({"r1", "2026-05-09", "a", "good", 1, 1});
  d.reflections.push_back({"r2", "2026-05-08", "b", "good", 2, 2});
  d.reflections.push_back({"r3", "2026-05-07", "c", "low", 3, 3});
  d.reflections.push_back({"r4", "2026-03-01", "d", "low", 4, 4});  // outside the two weeks
  d.reflections.push_back({"r5", "2026-05-07", "e", "  ", 5, 5});   // blank: not counted
  const BehaviorSummary s = summarize_recent_mood(d, now);
  EXPECT_EQ(s.waterConfirmRate, 50u);
  EXPECT_EQ(s.movementConfirmRate, 50u);
  EXPECT_EQ(s.eyesConfirmRate, 0u);
  EXPECT_EQ(s.snoozePeakHours, (std::vector<uint8_t>{9, 14}));
  EXPECT_EQ(s.strongestCare, CareType::movement);  // ties: the later
  EXPECT_EQ(s.weakestCare, CareType::eyes);
  EXPECT_EQ(s.recentMoodSummary, "近两周心情多在「不错」（2/3 天有记录）");

  const std::vector<PromptOutcome> rates[] = {
      {outcome(0, CareType::eyes, "confirmed"), outcome(0, CareType::eyes, "dismissed"),
       outcome(0, CareType::eyes, "snoozed")},
      {outcome(0, CareType::eyes, "confirmed"), outcome(0, CareType::eyes, "confirmed"),
       outcome(0, CareType::eyes, "snoozed")},
  };
  EXPECT_EQ(prompt_confirm_rate(rates[0], CareType::eyes), 33u);
  EXPECT_EQ(prompt_confirm_rate(rates[1], CareType::eyes), 67u);
  EXPECT_EQ(prompt_confirm_rate(rates[1], CareType::water), std::nullopt);

  StoreData only = default_store_data(now);
  only.ai.promptOutcomes.push_back(outcome(now - 1, CareType::eyes, "confirmed"));
  const BehaviorSummary one = summarize_recent_mood(only, now);
  EXPECT_EQ(one.strongestCare, CareType::eyes);
  EXPECT_EQ(one.weakestCare, std::nullopt);
  only.reflections.push_back({"r", "2026-05-09", "x", "great ", 1, 1});
  EXPECT_EQ(summarize_recent_mood(only, now).recentMoodSummary, "近两周心情多在「说不清」（1/1 天有记录）");
}

TEST(BehaviorProfile, LastSevenDaysCityAndLists) {
  testing::TzGuard tz("Asia/Shanghai");
  const int64_t now = local_ms(2026, 5, 10, 15);
  StoreData d = default_store_data(now);
  d.settings.userCity = "   ";
  HomeFix home;
  home.city = "杭州";
  d.travel.home = home;
  auto event = [&](int64_t at, std::vector<CareType> types, std::optional<uint32_t> ml, bool confirmed) {
    CareEvent e;
    e.id = std::to_string(at);
    e.types = std::move(types);
    e.amountMl = ml;
    e.confirmedByUser = confirmed;
    e.startTime = at;
    d.events.push_back(e);
  };
  event(now - 3600'000, {CareType::water, CareType::eyes}, 300, true);
  event(now - 7200'000, {CareType::water}, std::nullopt, true);
  event(now - 7200'000, {CareType::movement}, std::nullopt, false);
  event(now + 3600'000, {CareType::movement}, std::nullopt, true);  // after now still counts
  for (int i = 0; i < 7; ++i)
    d.goals.push_back({"g" + std::to_string(i), "目标" + std::to_string(i), 0, 0, std::nullopt, "day",
                       i == 0 ? std::optional<int64_t>(1) : std::nullopt, std::nullopt, std::nullopt});
  const json p = build_behavior_profile(d, now, std::nullopt);
  EXPECT_EQ(p["last7"],
            (json{{"activeMin", 0}, {"careCount", 3}, {"eyesCount", 1}, {"movementCount", 1}, {"waterMl", 300}}));
  EXPECT_EQ(p["city"], "杭州");
  EXPECT_EQ(p["goals"].size(), 5u);
  EXPECT_EQ(p["goals"][0], (json{{"dueDate", nullptr}, {"text", "目标1"}}));
  d.travel.home.reset();
  EXPECT_EQ(build_behavior_profile(d, now, std::nullopt)["city"], "");
}

}  // namespace
}  // namespace tide
