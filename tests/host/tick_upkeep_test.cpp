// The tick's daily upkeep as plain functions over a document and a runtime.
#include "host/tick/tick_upkeep.h"

#include <gtest/gtest.h>

#include "core/doc_builders.h"
#include "core/schedule.h"
#include "core/tz_guard.h"

namespace tide {
namespace {

constexpr int64_t kSlot = 2'700'000;
constexpr int64_t kWeekMonday = 1'764'547'200'000;  // 2025-12-01 00:00 UTC
constexpr int64_t kFriday = kWeekMonday + 4 * kMsPerDay;

class TickUpkeep : public ::testing::Test {
 protected:
  testing::TzGuard tz{"UTC"};
};

// A document whose yesterday and week have one cup of water each.
StoreData lived_doc(int64_t now) {
  StoreData d = default_store_data(now);
  d.onboardingDone = true;
  d.events.push_back(testing::care_event("evt_y", {CareType::water}, now - kMsPerDay, 250));
  d.events.push_back(testing::care_event("evt_t", {CareType::water}, now - kMsPerHour, 250));
  return d;
}

HostRuntime quiet_runtime(int64_t now) {
  HostRuntime rt = new_host_runtime(now - kMsPerHour, true, 3, std::nullopt);
  rt.promptGraceUntil = 0;
  rt.proactiveNotBefore = 0;
  return rt;
}

ReceiptTickInputs active_at(int64_t now) {
  ReceiptTickInputs in;
  in.now = now;
  in.state = ActivityState::active;
  return in;
}

TEST_F(TickUpkeep, MissedLifeSlots) {
  struct Case {
    int missed;
    size_t lines;
    bool jumpsToNow;
  };
  const int64_t start = kWeekMonday + 9 * kMsPerHour;  // a slot boundary
  for (const Case c : {Case{0, 0, false}, Case{1, 1, false}, Case{3, 3, false}, Case{6, 3, true}}) {
    StoreData d = default_store_data(start);
    d.pet.daily.clear();
    d.pet.lastLifeTick = start;
    const int64_t now = start + c.missed * kSlot + 1000;
    const bool changed = tick_pet_day(d, now);
    ASSERT_EQ(d.pet.daily.size(), c.lines) << c.missed;
    EXPECT_EQ(d.pet.lastLifeTick, c.jumpsToNow ? now : start + std::min(c.missed, 3) * kSlot) << c.missed;
    if (c.lines > 0) {
      EXPECT_TRUE(changed);
      const auto& first = d.pet.daily.front();
      EXPECT_EQ(first.id, "life_" + std::to_string(start + kSlot));
      EXPECT_EQ(first.at, start + kSlot);
      EXPECT_EQ(first.kind, "life");
      // (start + slot) / slot is 653'549: the last of the ten lines.
      EXPECT_EQ(first.text, "把收集到的小物件按颜色排好。");
    }
  }
}

TEST_F(TickUpkeep, LifeLinesAreNotWrittenTwiceAndTheDiaryKeepsForty) {
  const int64_t start = kWeekMonday + 9 * kMsPerHour;
  StoreData d = default_store_data(start);
  d.pet.daily.clear();
  for (int i = 0; i < 40; ++i) d.pet.daily.push_back(DailyEvent{"old_" + std::to_string(i), start - i, "x", "care"});
  d.pet.daily.push_back(DailyEvent{"life_" + std::to_string(start + kSlot), start + kSlot, "kept", "life"});
  d.pet.lastLifeTick = start;
  tick_pet_day(d, start + 2 * kSlot);
  ASSERT_EQ(d.pet.daily.size(), 40u);
  EXPECT_EQ(d.pet.daily[38].text, "kept");
  EXPECT_EQ(d.pet.daily[39].id, "life_" + std::to_string(start + 2 * kSlot));
  EXPECT_EQ(d.pet.daily.front().id, "old_2");
}

TEST_F(TickUpkeep, TheWishOfANewDate) {
  const int64_t now = kWeekMonday + 10 * kMsPerHour;  // day 20423 since 1970: wish 20423 mod 6 = 5
  StoreData d = default_store_data(now);
  d.pet.wishDate = "2025-11-30";
  d.pet.wish = "旧的愿望";
  d.pet.wishAnswered = "好呀";
  d.pet.wishAnsweredAt = now - kMsPerDay;
  tick_pet_day(d, now);
  EXPECT_EQ(d.pet.wish, "快到节日了，想回家看看。");
  EXPECT_EQ(d.pet.wishDate, "2025-12-01");
  EXPECT_FALSE(d.pet.wishAnswered);
  EXPECT_FALSE(d.pet.wishAnsweredAt);

  // The same date keeps the wish and its answer.
  d.pet.wishAnswered = "好呀";
  tick_pet_day(d, now + kMsPerHour);
  EXPECT_EQ(d.pet.wishAnswered, std::optional<std::string>("好呀"));
}

TEST_F(TickUpkeep, StaleGoalsAreArchived) {
  const int64_t now = kWeekMonday + 10 * kMsPerHour;
  struct Case {
    const char* name;
    std::string scope;
    int64_t createdAt;
    std::optional<std::string> dueDate;
    bool done;
    bool archived;
  };
  const Case cases[] = {
      {"day goal 16 days old", "day", now - 16 * kMsPerDay, std::nullopt, false, true},
      {"day goal 15 days old", "day", now - 15 * kMsPerDay, std::nullopt, false, true},
      {"day goal 14 days old", "day", now - 14 * kMsPerDay, std::nullopt, false, false},
      {"done goal", "day", now - 30 * kMsPerDay, std::nullopt, true, false},
      {"week goal ended 8 days ago", "week", now - 14 * kMsPerDay, std::nullopt, false, false},
      {"week goal ended 15 days ago", "week", now - 20 * kMsPerDay, std::nullopt, false, true},
      {"due date holds it", "day", now - 30 * kMsPerDay, "2025-11-25", false, false},
      {"unreadable due date falls back", "day", now - 30 * kMsPerDay, "soon", false, true},
  };
  for (const auto& c : cases) {
    StoreData d = default_store_data(now);
    Goal g;
    g.id = "goal_1";
    g.scope = c.scope;
    g.createdAt = c.createdAt;
    g.updatedAt = c.createdAt;
    g.dueDate = c.dueDate;
    if (c.done) g.doneAt = c.createdAt;
    d.goals.push_back(g);
    EXPECT_EQ(tick_archive_goals(d, now), c.archived) << c.name;
    EXPECT_EQ(d.goals[0].archivedAt.has_value(), c.archived) << c.name;
    if (c.archived) {
      EXPECT_EQ(d.goals[0].updatedAt, now) << c.name;
    }
  }
}

TEST_F(TickUpkeep, YesterdayReceiptWaitsForAClearMoment) {
  const int64_t now = kWeekMonday + 2 * kMsPerDay + 10 * kMsPerHour;  // Wednesday
  struct Case {
    const char* name;
    void (*hinder)(HostRuntime&, StoreData&, ReceiptTickInputs&);
    bool armedAfter;
  };
  const Case cases[] = {
      {"proactive hold", [](HostRuntime& rt, StoreData&, ReceiptTickInputs& in) { rt.proactiveNotBefore = in.now + 1; },
       true},
      {"prompt pending", [](HostRuntime& rt, StoreData&, ReceiptTickInputs&) { rt.prompt = CarePrompt{}; }, true},
      {"guide running", [](HostRuntime&, StoreData&, ReceiptTickInputs& in) { in.guideActive = true; }, true},
      {"rest", [](HostRuntime& rt, StoreData&, ReceiptTickInputs&) { rt.restActive = true; }, true},
      {"meeting", [](HostRuntime&, StoreData& d, ReceiptTickInputs&) { d.runtime.meeting = true; }, true},
      {"full screen", [](HostRuntime& rt, StoreData&, ReceiptTickInputs&) { rt.fullscreen = true; }, true},
      {"paused", [](HostRuntime&, StoreData& d, ReceiptTickInputs&) { d.runtime.paused = true; }, true},
      {"muted", [](HostRuntime&, StoreData& d, ReceiptTickInputs& in) { d.runtime.muteUntil = in.now + 1; }, true},
      // Away, locked or asleep is not "present": nothing is tried, the check stays armed.
      {"away", [](HostRuntime&, StoreData&, ReceiptTickInputs& in) { in.state = ActivityState::away; }, true},
      {"locked", [](HostRuntime&, StoreData&, ReceiptTickInputs& in) { in.state = ActivityState::locked; }, true},
  };
  for (const auto& c : cases) {
    HostRuntime rt = quiet_runtime(now);
    StoreData d = lived_doc(now);
    ReceiptTickInputs in = active_at(now);
    c.hinder(rt, d, in);
    auto out = tick_automatic_receipts(rt, d, in);
    EXPECT_FALSE(out.showNow) << c.name;
    EXPECT_FALSE(out.changed) << c.name;
    EXPECT_FALSE(rt.receipt) << c.name;
    EXPECT_EQ(rt.dailyCheckArmed, c.armedAfter) << c.name;
  }

  HostRuntime rt = quiet_runtime(now);
  rt.receiptTripId = "trip_old";
  StoreData d = lived_doc(now);
  auto out = tick_automatic_receipts(rt, d, active_at(now));
  EXPECT_TRUE(out.showNow);
  EXPECT_TRUE(out.changed);
  ASSERT_TRUE(rt.receipt);
  EXPECT_EQ(rt.receipt->date, "2025-12-02");
  EXPECT_EQ(rt.receipt->kind, "yesterday");
  EXPECT_FALSE(rt.receiptTripId);
  EXPECT_TRUE(rt.receiptShowing);
  EXPECT_FALSE(rt.dailyCheckArmed);
  EXPECT_EQ(d.dailySummaryShownOn, std::optional<std::string>("2025-12-03"));
  EXPECT_EQ(rt.promptGraceUntil, now + 300'000);
  EXPECT_EQ(rt.proactiveNotBefore, now + 1'800'000);

  // Armed again on the same day: already shown, so only disarmed.
  rt.dailyCheckArmed = true;
  rt.receiptShowing = false;
  rt.receipt.reset();
  out = tick_automatic_receipts(rt, d, active_at(now + kMsPerHour));
  EXPECT_FALSE(out.showNow);
  EXPECT_FALSE(rt.dailyCheckArmed);
}

TEST_F(TickUpkeep, AnEmptyYesterdayDisarms) {
  const int64_t now = kWeekMonday + 2 * kMsPerDay + 10 * kMsPerHour;
  HostRuntime rt = quiet_runtime(now);
  StoreData d = default_store_data(now);
  d.onboardingDone = true;
  auto out = tick_automatic_receipts(rt, d, active_at(now));
  EXPECT_FALSE(out.showNow);
  EXPECT_FALSE(rt.dailyCheckArmed);
  EXPECT_FALSE(d.dailySummaryShownOn);
}

TEST_F(TickUpkeep, WeeklyReceiptFromFridayOffworkHourOncePerWeek) {
  struct Case {
    const char* name;
    int64_t now;
    uint8_t offworkHour;
    bool shown;
  };
  const Case cases[] = {
      {"Friday 17:59", kFriday + 17 * kMsPerHour + 59 * 60'000, 18, false},
      {"Friday 18:00", kFriday + 18 * kMsPerHour, 18, true},
      {"Thursday 22:00", kFriday - kMsPerDay + 22 * kMsPerHour, 18, false},
      {"Saturday morning", kFriday + kMsPerDay + 9 * kMsPerHour, 18, true},
      {"Sunday night", kFriday + 2 * kMsPerDay + 23 * kMsPerHour, 18, true},
      // 24 means "from the schedule": the default range ends at 18:00.
      {"Friday 17:30, hour from the schedule", kFriday + 17 * kMsPerHour + 30 * 60'000, 24, false},
      {"Friday 18:30, hour from the schedule", kFriday + 18 * kMsPerHour + 30 * 60'000, 24, true},
  };
  for (const auto& c : cases) {
    HostRuntime rt = quiet_runtime(c.now);
    StoreData d = lived_doc(c.now);
    d.dailySummaryShownOn = logical_day_key(c.now, 0);  // yesterday's receipt is done
    d.settings.work.offworkHour = c.offworkHour;
    auto out = tick_automatic_receipts(rt, d, active_at(c.now));
    EXPECT_EQ(out.showNow, c.shown) << c.name;
    EXPECT_EQ(rt.weeklyReceipt.has_value(), c.shown) << c.name;
    if (!c.shown) continue;
    EXPECT_EQ(rt.weeklyReceipt->weekStart, "2025-12-01") << c.name;
    EXPECT_EQ(d.weeklySummaryShownWeek, std::optional<std::string>("2025-12-01")) << c.name;
    EXPECT_EQ(rt.proactiveNotBefore, c.now + 1'800'000);

    // Once the user put it away and the hold passed, the same week is not offered again.
    rt.receiptShowing = false;
    rt.weeklyReceipt.reset();
    const int64_t later = c.now + 2 * kMsPerHour;
    out = tick_automatic_receipts(rt, d, active_at(later));
    EXPECT_FALSE(out.showNow) << c.name;
    EXPECT_FALSE(rt.weeklyReceipt) << c.name;
  }
}

TEST_F(TickUpkeep, TripReceiptShownOrQueuedThenShownWhenClear) {
  const int64_t now = kWeekMonday + 2 * kMsPerDay + 10 * kMsPerHour;
  StoreData d = lived_doc(now);
  d.dailySummaryShownOn = "2025-12-03";

  {
    HostRuntime rt = quiet_runtime(now);
    StoreData off = d;
    off.travel.settings.desktopReceipt = false;
    ReceiptTickInputs in = active_at(now);
    in.settledTripId = "trip_1";
    EXPECT_FALSE(tick_automatic_receipts(rt, off, in).showNow);
    EXPECT_FALSE(rt.receiptTripId);
    EXPECT_FALSE(rt.receiptQueued);
  }
  {
    HostRuntime rt = quiet_runtime(now);
    rt.receipt = DailyReceipt{};
    ReceiptTickInputs in = active_at(now);
    in.settledTripId = "trip_1";
    auto out = tick_automatic_receipts(rt, d, in);
    EXPECT_TRUE(out.showNow);
    EXPECT_EQ(rt.receiptTripId, std::optional<std::string>("trip_1"));
    EXPECT_FALSE(rt.receipt);
    EXPECT_TRUE(rt.receiptShowing);
  }

  // A pending prompt queues it; the queue waits while the prompt stays and
  // shows the receipt at the first tick without it.
  HostRuntime rt = quiet_runtime(now);
  rt.prompt = CarePrompt{};
  ReceiptTickInputs in = active_at(now);
  in.settledTripId = "trip_1";
  auto out = tick_automatic_receipts(rt, d, in);
  EXPECT_FALSE(out.showNow);
  EXPECT_TRUE(rt.receiptQueued);
  EXPECT_FALSE(rt.receiptShowing);

  out = tick_automatic_receipts(rt, d, active_at(now + 1000));
  EXPECT_FALSE(out.showNow);
  EXPECT_TRUE(rt.receiptQueued);

  rt.prompt.reset();
  out = tick_automatic_receipts(rt, d, active_at(now + 2000));
  EXPECT_TRUE(out.showNow);
  EXPECT_FALSE(out.changed);
  EXPECT_FALSE(rt.receiptQueued);
  EXPECT_TRUE(rt.receiptShowing);
  EXPECT_EQ(rt.receiptTripId, std::optional<std::string>("trip_1"));
  EXPECT_EQ(rt.promptGraceUntil, now + 2000 + 300'000);
}

}  // namespace
}  // namespace tide
