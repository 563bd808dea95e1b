#include "core/misc.h"

#include <gtest/gtest.h>

#include "doc_builders.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::sh;
using testing::TzGuard;

TEST(CompanionLineTest, Texts) {
  using V = std::vector<CareType>;
  struct Case {
    V types;
    const char* line;
  };
  const Case cases[] = {
      {{}, "伙伴在旁边安静待了会儿。"},
      {{CareType::water}, "你喝了口水，伙伴也给自己倒了杯水。"},
      {{CareType::eyes}, "你看了看远处，伙伴也趴到窗边望了望。"},
      {{CareType::movement}, "你起身活动了，伙伴也跟着伸了个懒腰。"},
      {{CareType::water, CareType::eyes}, "你完成了喝水、远眺，伙伴也给自己倒了杯水。"},
      {{CareType::movement, CareType::water}, "你完成了活动、喝水，伙伴也跟着伸了个懒腰。"},
      {{CareType::eyes, CareType::movement, CareType::water}, "你完成了远眺、活动、喝水，伙伴也趴到窗边望了望。"},
  };
  for (const auto& c : cases) EXPECT_EQ(companion_line_for_care(c.types), c.line);
}

DailyEvent line(std::string id, int64_t at) {
  DailyEvent e;
  e.id = std::move(id);
  e.at = at;
  e.text = "t";
  e.kind = "care";
  return e;
}

TEST(PetDiaryTest, PushReplaceAndRemove) {
  PetState pet;
  for (int i = 0; i < 40; ++i) pet = push_pet_daily_line(pet, line("l" + std::to_string(i), i));
  ASSERT_EQ(pet.daily.size(), 40u);
  PetState more = push_pet_daily_line(pet, line("l40", 40));
  ASSERT_EQ(more.daily.size(), 40u);
  EXPECT_EQ(more.daily.front().id, "l1");
  EXPECT_EQ(more.daily.back().id, "l40");

  DailyEvent again = line("l5", 99);
  again.text = "新的";
  PetState moved = push_pet_daily_line(pet, again);
  ASSERT_EQ(moved.daily.size(), 40u);
  EXPECT_EQ(moved.daily.back().text, "新的");
  EXPECT_EQ(moved.daily[5].id, "l6");

  EXPECT_EQ(care_daily_line_id("evt_1"), "care_evt_1");
  PetState care = push_pet_daily_line(PetState{}, line(care_daily_line_id("evt_1"), 1));
  care = push_pet_daily_line(care, line(care_daily_line_id("evt_10"), 2));
  PetState removed = remove_event_daily_line(care, "evt_1");
  ASSERT_EQ(removed.daily.size(), 1u);
  EXPECT_EQ(removed.daily[0].id, "care_evt_10");
  EXPECT_EQ(remove_event_daily_line(care, "evt_2"), care);
}

TEST(PetLifeTest, IdleRotationByLocalTime) {
  TzGuard tz("Asia/Shanghai");
  struct Case {
    int h, m, s;
    const char* activity;
    uint32_t cycle;
    int64_t start, end;
  };
  const Case cases[] = {
      {7, 0, 0, "read", 0, sh(2024, 5, 3, 7, 0), sh(2024, 5, 3, 7, 8)},
      {7, 8, 0, "gaze", 1, sh(2024, 5, 3, 7, 8), sh(2024, 5, 3, 7, 16)},
      {7, 16, 0, "idle", 2, sh(2024, 5, 3, 7, 16), sh(2024, 5, 3, 7, 24)},
      {7, 31, 59, "nap", 3, sh(2024, 5, 3, 7, 24), sh(2024, 5, 3, 7, 32)},
      {7, 32, 0, "read", 0, sh(2024, 5, 3, 7, 32), sh(2024, 5, 3, 7, 40)},
      {22, 29, 59, "read", 0, sh(2024, 5, 3, 22, 28), sh(2024, 5, 3, 22, 36)},
      {22, 30, 0, "nap", 3, sh(2024, 5, 3, 22, 30), sh(2024, 5, 4, 7, 0)},
      {3, 0, 0, "nap", 3, sh(2024, 5, 2, 22, 30), sh(2024, 5, 3, 7, 0)},
  };
  for (const auto& c : cases) {
    const PetLife life = idle_activity_pick(sh(2024, 5, 3, c.h, c.m, c.s), std::string("trip_7"));
    EXPECT_EQ(life.activity, c.activity) << c.h << ":" << c.m;
    EXPECT_EQ(life.cycleIndex, c.cycle) << c.h << ":" << c.m;
    EXPECT_EQ(life.startedAt, c.start) << c.h << ":" << c.m;
    EXPECT_EQ(life.endsAt, c.end) << c.h << ":" << c.m;
    EXPECT_EQ(life.version, 1u);
    EXPECT_EQ(life.lastReturnedTripId, "trip_7");
  }
}

TEST(PetLifeTest, InitialisesOnlyOnce) {
  TzGuard tz("Asia/Shanghai");
  PetState pet;
  pet.life.lastReturnedTripId = "trip_1";
  init_pet_life(pet, sh(2024, 5, 3, 7, 0));
  EXPECT_EQ(pet.life.version, 1u);
  EXPECT_EQ(pet.life.activity, "read");
  EXPECT_EQ(pet.life.lastReturnedTripId, "trip_1");
  const PetState before = pet;
  init_pet_life(pet, sh(2024, 5, 3, 12, 0));
  EXPECT_EQ(pet, before);
}

}  // namespace
}  // namespace tide
