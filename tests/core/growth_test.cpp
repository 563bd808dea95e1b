#include "core/growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

#include "core/rewards.h"
#include "core/schedule.h"
#include "doc_builders.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::care_event;
using testing::reward;
using testing::sh;
using testing::TzGuard;

TEST(RewardsTest, ConfirmedCareEarnsEnergyThenBondPerType) {
  const int64_t noon = 43'200'000;
  const CareEvent e = care_event("evt_1", {CareType::water, CareType::movement}, noon);
  const auto entries = rewards_for_event(e, {}, noon);
  ASSERT_EQ(entries.size(), 4u);
  struct Want {
    const char* id;
    RewardKind kind;
    int64_t amount;
    const char* source;
  };
  const Want want[] = {
      {"evt_1:water:energy", RewardKind::energy, 4, "evt_1:water"},
      {"evt_1:water:bond", RewardKind::bond, 1, "evt_1:water"},
      {"evt_1:movement:energy", RewardKind::energy, 6, "evt_1:movement"},
      {"evt_1:movement:bond", RewardKind::bond, 2, "evt_1:movement"},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].id, want[i].id);
    EXPECT_EQ(entries[i].kind, want[i].kind);
    EXPECT_EQ(entries[i].amount, want[i].amount);
    EXPECT_EQ(entries[i].sourceEventId, want[i].source);
    EXPECT_EQ(entries[i].createdAt, noon);
  }
  const auto eyes = rewards_for_event(care_event("e", {CareType::eyes}, noon), {}, noon);
  ASSERT_EQ(eyes.size(), 2u);
  EXPECT_EQ(eyes[0].amount, 4);
  EXPECT_EQ(eyes[1].amount, 1);

  EXPECT_TRUE(rewards_for_event(care_event("n", {CareType::water}, noon, std::nullopt, false), {}, noon).empty());
  EXPECT_TRUE(rewards_for_event(care_event("t", {}, noon), {}, noon).empty());
}

TEST(RewardsTest, ThrottleAtExactlyTenMinutes) {
  const int64_t noon = 43'200'000;
  const auto first = rewards_for_event(care_event("evt_1", {CareType::water, CareType::movement}, noon), {}, noon);
  const CareEvent water = care_event("evt_2", {CareType::water, CareType::eyes}, noon);
  const auto early = rewards_for_event(water, first, noon + 599'999);
  ASSERT_EQ(early.size(), 2u);  // eyes only
  EXPECT_EQ(early[0].id, "evt_2:eyes:energy");
  const auto on_time = rewards_for_event(water, first, noon + 600'000);
  ASSERT_EQ(on_time.size(), 4u);
  EXPECT_EQ(on_time[0].id, "evt_2:water:energy");

  // Revision excludes the event's own rewards from the lookup.
  const auto own = find_event_type_reward(first, CareType::water, "evt_1:");
  EXPECT_FALSE(own.found);
  const auto any = find_event_type_reward(first, CareType::water, "");
  EXPECT_TRUE(any.found);
  EXPECT_EQ(any.latestCreatedAt, noon);
}

TEST(RewardsTest, LedgerFiltersAndRemoval) {
  StoreData doc = testing::empty_doc();
  doc.ledger = {reward("evt_1:water", RewardKind::energy, 4, 1), reward("evt_10:water", RewardKind::energy, 4, 2),
                reward("evt_1:eyes", RewardKind::bond, 1, 3)};
  EXPECT_EQ(ledger_with_source_suffix(doc.ledger, ":water").size(), 2u);
  EXPECT_EQ(ledger_with_source_prefix(doc.ledger, "evt_1:").size(), 2u);
  EXPECT_EQ(ledger_without_source_prefix(doc.ledger, "evt_1:").size(), 1u);
  remove_event_rewards(doc, "evt_1");
  ASSERT_EQ(doc.ledger.size(), 1u);
  EXPECT_EQ(doc.ledger[0].sourceEventId, "evt_10:water");  // a longer id is not a match
}

TEST(GrowthTest, StageThresholds) {
  struct Case {
    int64_t total;
    uint32_t energy_index;
    bool has_next;
    int64_t next;
    uint32_t xp_index;
  };
  const Case cases[] = {
      {-5, 0, true, 240, 0},    {0, 0, true, 240, 0},     {119, 0, true, 240, 0},   {120, 0, true, 240, 1},
      {239, 0, true, 240, 1},   {240, 1, true, 720, 1},   {719, 1, true, 720, 2},   {720, 2, true, 1600, 2},
      {1500, 2, true, 1600, 4}, {1600, 3, true, 3000, 4}, {2999, 3, true, 3000, 4}, {3000, 4, false, 0, 4},
      {100000, 4, false, 0, 4},
  };
  for (const auto& c : cases) {
    const StageInfo e = stage_for_energy(c.total);
    EXPECT_EQ(e.index, c.energy_index) << c.total;
    EXPECT_EQ(e.hasNext, c.has_next) << c.total;
    if (c.has_next) {
      EXPECT_EQ(e.nextThreshold, c.next) << c.total;
    }
    EXPECT_EQ(stage_for_xp(c.total).index, c.xp_index) << c.total;
  }
  EXPECT_EQ(stage_for_energy(239).name, "幼年");
  EXPECT_EQ(stage_for_energy(240).name, "成长期");
  EXPECT_EQ(stage_for_energy(3000).name, "成熟期");
  EXPECT_EQ(stage_for_xp(800).name, "青年期");
  EXPECT_EQ(stage_for_xp(360).nextThreshold, 800);
}

TEST(GrowthTest, CurrentStageNeverGoesDown) {
  StoreData doc = testing::empty_doc();
  doc.ledger = {reward("x:water", RewardKind::xp, 120, 0)};
  EXPECT_EQ(current_stage(doc), 1u);
  doc.ledger = {reward("a:water", RewardKind::energy, 5000, 0)};
  EXPECT_EQ(current_stage(doc), 4u);
  doc.ledger.clear();
  doc.travel.maxStage = 3;
  EXPECT_EQ(current_stage(doc), 3u);
  doc.travel.maxStage = 9;
  EXPECT_EQ(current_stage(doc), 4u);
}

TEST(GrowthTest, TodaysVitality) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  const int64_t now = sh(2024, 5, 3, 15, 0);
  doc.ledger = {reward("a:water", RewardKind::energy, 40, sh(2024, 5, 3, 9, 0)),
                reward("a:water", RewardKind::bond, 10, sh(2024, 5, 3, 9, 0)),
                reward("b:water", RewardKind::energy, 30, sh(2024, 5, 2, 23, 0))};
  VitalitySpend spend;
  spend.amount = 56;
  spend.at = sh(2024, 5, 3, 10, 0);
  doc.travel.spends = {spend};
  EXPECT_EQ(today_vitality(doc, now), 0);
  doc.travel.spends[0].refundedAt = sh(2024, 5, 3, 11, 0);
  EXPECT_EQ(today_vitality(doc, now), 40);
  // With a cut-off of 2, yesterday's 23:00 is still yesterday, but 01:00 today counts
  // to yesterday as well.
  doc.settings.work.dayCutoffHour = 2;
  doc.ledger.push_back(reward("c:water", RewardKind::energy, 7, sh(2024, 5, 3, 1, 0)));
  EXPECT_EQ(today_vitality(doc, now), 40);
  EXPECT_EQ(today_vitality(doc, sh(2024, 5, 3, 1, 30)), 37);
}

const JourneyDefinition& def(std::string_view id) { return *find_journey_definition(id); }

TEST(JourneyTest, LockedHints) {
  StoreData doc = testing::empty_doc();
  doc.travel.maxStage = 4;
  JourneyView v = build_growth_journeys_view(def("trip_river"), nullptr, doc);
  EXPECT_FALSE(v.unlocked);
  EXPECT_EQ(v.entryHint, "成长期且有 1 次已确认关怀后解锁（还差 1 次确认关怀）");
  EXPECT_TRUE(v.trail.empty());
  EXPECT_FALSE(v.startedAt.has_value());

  doc.travel.maxStage = 0;
  v = build_growth_journeys_view(def("stage_1"), nullptr, doc);
  EXPECT_EQ(v.entryHint, "成长期即可体验（现在 幼年）");
  EXPECT_EQ(v.summary, "第一次不用提醒，也能替自己倒一杯水。");
  EXPECT_EQ(v.nextPreview, "下一段：少年期会开始记录下雨天的声音。");
  EXPECT_EQ(v.stepCount, 3u);

  v = build_growth_journeys_view(def("stage_0"), nullptr, doc);
  EXPECT_TRUE(v.unlocked);
  EXPECT_TRUE(v.available);
  EXPECT_EQ(v.entryHint, "已解锁");
  EXPECT_EQ(v.step, 0u);
  EXPECT_FALSE(v.prompt.has_value());
}

// The standing taken once for a pass over every journey answers as the
// document does, however far the confirmed cares run past the largest need.
TEST(JourneyTest, StandingAnswersAsTheDocument) {
  struct Case {
    uint64_t maxStage;
    int confirmed;
    int unconfirmed;
  };
  const Case cases[] = {{0, 0, 0}, {0, 0, 3}, {1, 1, 0}, {2, 5, 2}, {4, 0, 0}, {4, 400, 1}, {3, 1000, 0}};
  for (const Case& c : cases) {
    StoreData doc = testing::empty_doc();
    doc.travel.maxStage = c.maxStage;
    for (int i = 0; i < c.confirmed; ++i)
      doc.events.push_back(care_event("c" + std::to_string(i), {CareType::water}, i));
    for (int i = 0; i < c.unconfirmed; ++i)
      doc.events.push_back(care_event("u" + std::to_string(i), {CareType::eyes}, i, std::nullopt, false));
    const GrowthStanding standing = growth_standing(doc);
    EXPECT_EQ(standing.stage, current_stage(doc));
    for (const auto& d : journey_definitions()) {
      SCOPED_TRACE(std::string(d.id) + " stage " + std::to_string(c.maxStage) + " cares " +
                   std::to_string(c.confirmed));
      EXPECT_EQ(standing.meets(d.minStage, d.minCares), journey_requirements_met(d.minStage, d.minCares, doc));
      EXPECT_EQ(build_growth_journeys_view(d, nullptr, standing), build_growth_journeys_view(d, nullptr, doc));
    }
  }
}

TEST(JourneyTest, RequirementsAndUnlocking) {
  StoreData doc = testing::empty_doc();
  doc.journeys.clear();
  EXPECT_TRUE(journey_requirements_met(0, 0, doc));
  EXPECT_FALSE(journey_requirements_met(0, 1, doc));
  doc.events = {care_event("a", {CareType::water}, 1), care_event("b", {}, 2),
                care_event("c", {CareType::eyes}, 3, std::nullopt, false)};
  EXPECT_TRUE(journey_requirements_met(0, 1, doc));
  EXPECT_FALSE(journey_requirements_met(0, 2, doc));
  doc.travel.maxStage = 1;
  unlock_journeys(doc, 77);
  ASSERT_EQ(doc.journeys.size(), 3u);  // stage_0, stage_1, trip_river
  EXPECT_EQ(doc.journeys[2].id, "trip_river");
  EXPECT_EQ(doc.journeys[2].kind, "trip");
  EXPECT_EQ(doc.journeys[2].unlockedAt, 77);
  unlock_journeys(doc, 99);
  EXPECT_EQ(doc.journeys[2].unlockedAt, 77);  // kept
  doc.events.clear();
  doc.travel.maxStage = 0;
  const JourneyView v = build_growth_journeys_view(def("trip_river"), &doc.journeys[2], doc);
  EXPECT_TRUE(v.unlocked);  // unlocking never locks again
}

TEST(JourneyTest, TrailPromptAndCompletion) {
  StoreData doc = testing::empty_doc();
  doc.travel.maxStage = 4;
  doc.events = {care_event("a", {CareType::water}, 1)};
  JourneyState s;
  s.id = "trip_river";
  s.kind = "trip";
  s.unlockedAt = 1;
  s.startedAt = 5;
  s.step = 3;
  s.choices = {1, 0};
  JourneyView v = build_growth_journeys_view(def("trip_river"), &s, doc);
  EXPECT_EQ(v.trail, (std::vector<std::string>{"下游的芦苇丛", "在石阶上坐一会儿"}));
  EXPECT_EQ(v.prompt, "往回走时，口袋里多了一样东西。");
  EXPECT_TRUE(v.choices.empty());
  EXPECT_TRUE(v.started);
  EXPECT_EQ(v.startedAt, 5);
  s.choices = {1, 5};
  v = build_growth_journeys_view(def("trip_river"), &s, doc);
  EXPECT_EQ(v.trail, std::vector<std::string>{"下游的芦苇丛"});
  s.step = 1;
  v = build_growth_journeys_view(def("trip_river"), &s, doc);
  EXPECT_EQ(v.prompt, "前面分两条路，往哪边走？");
  EXPECT_EQ(v.choices, (std::vector<std::string>{"上游的旧石桥", "下游的芦苇丛"}));
  EXPECT_TRUE(v.trail.empty());

  s.completedAt = 9;
  s.step = 2;
  s.choices = {0, 1};
  v = build_growth_journeys_view(def("trip_river"), &s, doc);
  EXPECT_TRUE(v.completed);
  EXPECT_FALSE(v.available);
  EXPECT_EQ(v.step, 4u);
  EXPECT_FALSE(v.prompt.has_value());
  EXPECT_EQ(v.result, "短途走完，没有发生大事，但回来后房间显得轻了一点。");
  EXPECT_EQ(v.souvenir, "河边的圆石子");
  EXPECT_EQ(v.trail, (std::vector<std::string>{"上游的旧石桥", "再往前走到拐弯"}));

  record_journey_completion(def("trip_river"), doc, 100);
  record_journey_completion(def("trip_river"), doc, 200);
  ASSERT_EQ(doc.discoveries.size(), 2u);
  EXPECT_EQ(doc.discoveries[0].id, "disc_trip_river");
  EXPECT_EQ(doc.discoveries[0].kind, "trip");
  EXPECT_EQ(doc.discoveries[0].title, "沿着河走一小段");
  EXPECT_EQ(doc.discoveries[0].at, 100);
  EXPECT_EQ(doc.discoveries[1].id, "souv_trip_river");
  EXPECT_EQ(doc.discoveries[1].kind, "souvenir");
  EXPECT_EQ(doc.discoveries[1].text, "被水磨得很圆，放在手心里刚好。");
  EXPECT_EQ(doc.discoveries[1].sourceId, "trip_river");
}

TEST(OpIdTest, KeepsTheLast256) {
  StoreData doc = testing::empty_doc();
  doc.ops.clear();
  for (int i = 0; i < 257; ++i) remember_op_id(doc, "op_" + std::to_string(i));
  ASSERT_EQ(doc.ops.size(), 256u);
  EXPECT_EQ(doc.ops.front(), "op_1");
  remember_op_id(doc, "op_100");
  EXPECT_EQ(doc.ops.size(), 256u);
  EXPECT_EQ(doc.ops.back(), "op_256");
}

TEST(GoalTextTest, TrimsAndCountsCharacters) {
  std::string eighty, eighty_one;
  for (int i = 0; i < 80; ++i) eighty += "喝";
  eighty_one = eighty + "水";
  struct Case {
    std::string in;
    std::expected<std::string, std::string> want;
  };
  const Case cases[] = {
      {"  \u3000 ", std::unexpected(std::string("写一句话再保存"))},
      {"", std::unexpected(std::string("写一句话再保存"))},
      {"\u3000每天喝八杯水 ", std::string("每天喝八杯水")},
      {eighty, eighty},
      {" " + eighty + " ", eighty},
      {eighty_one, std::unexpected(std::string("目标最多 80 个字符"))},
  };
  for (const auto& c : cases) EXPECT_EQ(validate_goal_text(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace tide

namespace tide {
namespace {

using testing::wall_ms;

// Today's vitality by its definition: every energy entry and unrefunded
// spend whose logical day key is today's.
int64_t vitality_by_keys(const StoreData& doc, int64_t now) {
  const uint8_t c = capped_cutoff(doc.settings.work.dayCutoffHour);
  const std::string today = logical_day_key(now, c);
  int64_t earned = 0, spent = 0;
  for (const auto& e : doc.ledger)
    if (e.kind == RewardKind::energy && logical_day_key(e.createdAt, c) == today) earned += e.amount;
  for (const auto& s : doc.travel.spends)
    if (!s.refundedAt && logical_day_key(s.at, c) == today) spent += s.amount;
  return std::max<int64_t>(0, earned - spent);
}

// What the host keeps of the ledger between reads, and what it answers with
// it, equal a fresh reading after every kind of change the ledger sees.
TEST(LedgerTallyTest, KeptFactsEqualAFreshReading) {
  std::optional<TzGuard> tz(std::in_place, "Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  doc.settings.work.dayCutoffHour = 4;
  int64_t now = sh(2024, 5, 3, 12, 0);
  auto tap = [&](const std::string& id, CareType type, int64_t at) {
    const std::string source = id + ":" + std::string(enum_name(type));
    doc.ledger.push_back(reward(source, RewardKind::energy, 4, at));
    doc.ledger.push_back(reward(source, RewardKind::bond, 1, at));
  };
  struct Case {
    std::string what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a tap", [&] { tap("evt_1", CareType::water, now); }},
      {"nothing changed", [] {}},
      {"a tap of another type an hour on", [&] { tap("evt_2", CareType::eyes, now += 3'600'000); }},
      {"a backfill earned into the past", [&] { tap("evt_back", CareType::movement, sh(2024, 5, 1, 9, 0)); }},
      {"a tap after it", [&] { tap("evt_3", CareType::water, now += 600'000); }},
      {"an undo takes the last tap's entries", [&] { remove_event_rewards(doc, "evt_3"); }},
      {"an import brings a new ledger",
       [&] {
         doc.ledger.clear();
         tap("imp_1", CareType::water, sh(2024, 5, 2, 23, 0));
         tap("imp_2", CareType::eyes, sh(2024, 5, 3, 3, 59));
         tap("imp_3", CareType::eyes, sh(2024, 5, 3, 4, 0));
         tap("imp_4", CareType::water, sh(2024, 5, 9, 8, 0));
       }},
      {"a minute before the day turns", [&] { now = sh(2024, 5, 4, 3, 59); }},
      {"the day turns at the cut-off", [&] { now = sh(2024, 5, 4, 4, 0); }},
      {"a spend today",
       [&] {
         doc.travel.spends.push_back(VitalitySpend{"sp_1", "trip_1", 3, now, std::nullopt});
       }},
      {"the time zone moves west", [&] { tz.emplace("America/Los_Angeles"); }},
      {"a day that repeats its first hour (midnight fall-back)",
       [&] {
         tz.emplace("America/Sao_Paulo");
         doc.settings.work.dayCutoffHour = 0;
         doc.ledger.clear();
         const int64_t turn = wall_ms(2019, 2, 17, 0, 0, 0, -2);  // clocks go back to 23:00
         for (int i = -8; i <= 8; ++i) tap("dst_" + std::to_string(i + 8), CareType::water, turn + i * 900'000);
         now = turn + 1'800'000;
       }},
      {"an hour later on that day", [&] { now += 3'600'000; }},
  };
  LedgerTally tally;
  tally.update(doc.ledger);
  for (const auto& c : cases) {
    c.change();
    tally.update(doc.ledger);
    LedgerTally fresh;
    fresh.update(doc.ledger);
    EXPECT_EQ(std::tie(tally.energy, tally.xp, tally.bond, tally.inTimeOrder, tally.latestByType),
              std::tie(fresh.energy, fresh.xp, fresh.bond, fresh.inTimeOrder, fresh.latestByType))
        << c.what;
    EXPECT_EQ(tally.inTimeOrder, std::ranges::is_sorted(doc.ledger, {}, &RewardEntry::createdAt)) << c.what;
    for (CareType t : {CareType::water, CareType::eyes, CareType::movement}) {
      const auto lookup = find_event_type_reward(doc.ledger, t, "");
      const auto& kept = tally.latestByType[static_cast<std::size_t>(t)];
      EXPECT_EQ(kept.has_value(), lookup.found) << c.what;
      if (kept) {
        EXPECT_EQ(*kept, lookup.latestCreatedAt) << c.what;
      }
    }
    EXPECT_EQ(current_stage(doc, &tally), current_stage(doc)) << c.what;
    EXPECT_EQ(today_vitality(doc, now, &tally), vitality_by_keys(doc, now)) << c.what;
    EXPECT_EQ(today_vitality(doc, now), vitality_by_keys(doc, now)) << c.what;
    const CareEvent probe = care_event("evt_probe", {CareType::water, CareType::eyes}, now);
    EXPECT_EQ(rewards_for_event(probe, doc.ledger, now, &tally), rewards_for_event(probe, doc.ledger, now)) << c.what;
  }
}

}  // namespace
}  // namespace tide
