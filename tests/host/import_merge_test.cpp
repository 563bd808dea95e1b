#include "host/settings/import_merge.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

constexpr int64_t kT0 = 1'700'000'000'000;

CareEvent event(std::string id, int64_t start, std::vector<CareType> types = {CareType::water}) {
  CareEvent e;
  e.id = std::move(id);
  e.types = std::move(types);
  e.confirmedByUser = true;
  e.startTime = start;
  e.endTime = start;
  e.createdAt = start;
  e.rewardGranted = true;
  return e;
}

RewardEntry reward(const std::string& eventId, const std::string& type, int64_t amount) {
  return RewardEntry{eventId + ":" + type + ":energy", RewardKind::energy, amount, eventId + ":" + type, 0};
}

TEST(ImportConflicts, OnlyDifferingTwinsInIdOrder) {
  const std::vector<CareEvent> local{event("b", 1), event("a", 2), event("same", 3)};
  auto changedA = event("a", 99);
  auto changedB = event("b", 1, {CareType::eyes});
  const std::vector<CareEvent> incoming{changedB, event("same", 3), changedA, changedA, event("new", 5)};
  EXPECT_EQ(find_import_conflicts(local, incoming), (std::vector<std::string>{"a", "b"}));
}

TEST(ImportMerge, ChoicesDecideConflictsAndNothingArrivesTwice) {
  StoreData live = default_store_data(kT0);
  live.events = {event("x", 10), event("y", 20)};
  live.ledger = {reward("x", "water", 4), reward("y", "water", 4)};
  StoreData backup = live;
  backup.events[0].types = {CareType::eyes};  // conflict on x
  backup.ledger = {reward("x", "eyes", 4), reward("y", "water", 4)};
  backup.events.push_back(event("z", 5));
  backup.ledger.push_back(reward("z", "water", 4));
  const auto conflicts = find_import_conflicts(live.events, backup.events);
  ASSERT_EQ(conflicts, std::vector<std::string>{"x"});

  struct Case {
    std::string mode;
    std::vector<CareType> xTypes;
    std::vector<std::string> ledger;
  };
  const Case cases[] = {
      {"useImport", {CareType::eyes}, {"y:water:energy", "x:eyes:energy", "z:water:energy"}},
      {"keepLocal", {CareType::water}, {"x:water:energy", "y:water:energy", "z:water:energy"}},
      {"skip", {CareType::water}, {"x:water:energy", "y:water:energy", "z:water:energy"}},
  };
  for (const auto& c : cases) {
    auto merged = resolve_import_conflicts(live, backup, {{"x", c.mode}, {"unrelated", "whatever"}}, conflicts);
    ASSERT_TRUE(merged) << merged.error();
    ASSERT_EQ(merged->events.size(), 3u);
    EXPECT_EQ(merged->events[0].id, "z");  // sorted by start time
    EXPECT_EQ(merged->events[0].source, EventSource::import);
    EXPECT_EQ(merged->events[1].types, c.xTypes) << c.mode;
    std::vector<std::string> ids;
    for (const auto& r : merged->ledger) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ledger) << c.mode;
  }
  EXPECT_EQ(resolve_import_conflicts(live, backup, {{"x", "later"}}, conflicts).error(),
            "冲突选项只能是保留本机、使用导入或跳过");

  // A backup equal to the document adds nothing.
  auto same = resolve_import_conflicts(live, live, {}, {});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->events, live.events);
  EXPECT_EQ(same->ledger, live.ledger);
}

TEST(ImportReplace, KeepsLocalSettingsAndTheirMeters) {
  StoreData live = default_store_data(kT0);
  live.settings.nickname = "本机";
  live.settings.care[CareType::water].enabled = false;
  live.onboardingDone = true;
  StoreData backup = default_store_data(kT0 - 86'400'000);
  backup.settings.nickname = "备份";
  backup.care.items[CareType::water].enabled = true;
  backup.events = {event("b2", 20), event("b1", 10)};
  backup.activeJourneyId = "stage_2";
  backup.displayCollectionId = "souv_missing";
  backup.guide = GuideSession{};

  live.events = {event("mine", 5)};
  live.guide = GuideSession{};

  // Built from the settings as they were copied; the eyes' switched off
  // before the swap, which then takes the settings as they are.
  StoreData built = replaced_sections(live.settings, backup, kT0);
  live.settings.care[CareType::eyes].enabled = false;
  const StoreData before = live;
  put_replaced_sections(live, built, backup, kT0);
  const StoreData& d = live;
  EXPECT_EQ(d.settings, before.settings);
  EXPECT_TRUE(d.onboardingDone);
  ASSERT_EQ(d.events.size(), 2u);
  EXPECT_EQ(d.events[0].id, "b1");
  EXPECT_FALSE(d.care.items.at(CareType::water).enabled);  // follows the local settings
  EXPECT_FALSE(d.care.items.at(CareType::eyes).enabled);   // as they were at the swap
  EXPECT_FALSE(d.guide);
  EXPECT_FALSE(d.activeJourneyId);
  EXPECT_FALSE(d.displayCollectionId);

  // What came out is the document's as it was, and goes back in whole.
  EXPECT_EQ(built.events, before.events);
  EXPECT_TRUE(built.guide);
  swap_replaced_sections(live, built);
  EXPECT_EQ(live, before);
}

}  // namespace
}  // namespace tide
