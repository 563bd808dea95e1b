#include "core/care.h"

#include <gtest/gtest.h>

#include "core/schedule.h"
#include "doc_builders.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::care_event;
using testing::care_item;
using testing::care_state;
using testing::sh;
using testing::TzGuard;

WorkRange range(const char* s, const char* e, bool cross) {
  WorkRange r;
  r.start = s;
  r.end = e;
  r.crossMidnight = cross;
  return r;
}

TEST(WorkTimeTest, ParsesRanges) {
  struct Case {
    WorkRange r;
    std::optional<std::pair<uint32_t, uint32_t>> want;
  };
  const Case cases[] = {
      {range("09:00", "18:00", false), std::pair{540u, 1080u}},
      {range("09:00", "09:00", false), std::nullopt},
      {range("09:00", "09:00", true), std::nullopt},
      {range("18:00", "09:00", false), std::nullopt},
      {range("22:00", "06:00", true), std::pair{1320u, 1800u}},
      {range("09:00", "18:00", true), std::pair{540u, 2520u}},
      {range("9:00", "24:00", false), std::nullopt},
      {range("", "18:00", false), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_work_range(c.r), c.want) << c.r.start << "-" << c.r.end;
  }
}

TEST(WorkTimeTest, RangesCrossingMidnightBelongToTheDayTheyStart) {
  TzGuard tz("Asia/Shanghai");
  WorkSettings w = settings_default().work;
  w.mode = WorkMode::schedule;
  w.days = {1, 2, 3, 4, 5};
  w.ranges = {range("22:00", "06:00", true)};
  // 2024-05-03 is a Friday.
  struct Case {
    int64_t t;
    bool want;
  };
  const Case cases[] = {
      {sh(2024, 5, 3, 23, 0), true},   // Friday evening
      {sh(2024, 5, 4, 3, 0), true},    // Saturday early: Friday's range
      {sh(2024, 5, 4, 6, 0), false},   // end is exclusive
      {sh(2024, 5, 6, 3, 0), false},   // Monday early: Sunday is off
      {sh(2024, 5, 4, 23, 0), false},  // Saturday evening
      {sh(2024, 5, 6, 22, 0), true},   // Monday at the start
      {sh(2024, 5, 6, 21, 59), false},
  };
  for (const auto& c : cases) EXPECT_EQ(in_work_time(w, c.t, false), c.want) << c.t;

  w.ranges = {range("09:00", "18:00", false), range("bad", "18:00", false)};
  EXPECT_TRUE(in_work_time(w, sh(2024, 5, 3, 9, 0), false));
  EXPECT_TRUE(in_work_time(w, sh(2024, 5, 3, 17, 59, 59), false));
  EXPECT_FALSE(in_work_time(w, sh(2024, 5, 3, 18, 0), false));
  EXPECT_FALSE(in_work_time(w, sh(2024, 5, 4, 12, 0), false));
  w.days = {7, 8};  // out-of-range weekdays never match
  EXPECT_FALSE(in_work_time(w, sh(2024, 5, 3, 12, 0), false));

  w.days = {0, 1, 2, 3, 4, 5, 6};
  w.ranges.clear();
  EXPECT_FALSE(in_work_time(w, sh(2024, 5, 3, 12, 0), true));
  w.mode = WorkMode::manual;
  EXPECT_TRUE(in_work_time(w, sh(2024, 5, 4, 3, 0), true));
  EXPECT_FALSE(in_work_time(w, sh(2024, 5, 3, 12, 0), false));
  w.mode = WorkMode::unlimited;
  EXPECT_TRUE(in_work_time(w, sh(2024, 5, 4, 3, 0), false));
}

TEST(CareMeterTest, GraceAndIntervalBoundaries) {
  struct Case {
    uint32_t interval;
    int64_t elapsed;
    double want;
  };
  const Case cases[] = {
      {60, 0, 100.0},        {60, 300'000, 100.0},   {60, 1'950'000, 50.0}, {60, 2'940'000, 20.0}, {60, 3'600'000, 0.0},
      {60, 9'000'000, 0.0},  {60, -5, 100.0},        {5, 150'000, 100.0},   {5, 225'000, 50.0},    {5, 300'000, 0.0},
      {0, 0, 100.0},         {0, -1, 100.0},         {0, 1, 0.0},           {1, 30'000, 100.0},    {1, 45'000, 50.0},
      {240, 300'000, 100.0}, {240, 7'350'000, 50.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(care_meter_percent_of(c.interval, c.elapsed), c.want) << c.interval << " / " << c.elapsed;
  }
  const double just_under = care_meter_percent_of(60, 300'001);
  EXPECT_LT(just_under, 100.0);
  EXPECT_GT(just_under, 99.99);
  CareItems none;
  EXPECT_DOUBLE_EQ(care_meter_percent(none, CareType::eyes), 100.0);
}

TEST(CareStatusTest, AllDisabled) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  doc.care = care_state(care_item(false, 60, 0), care_item(false, 30, 9'000'000), std::nullopt);
  doc.runtime.paused = true;
  const CareStatus s = build_care_status(doc.care, doc.runtime, doc.settings, sh(2024, 5, 3, 10, 0), {}, true, false);
  EXPECT_DOUBLE_EQ(s.aggregate, 0.0);
  EXPECT_EQ(s.displayPercent, 0u);
  EXPECT_FALSE(s.isFull);
  EXPECT_EQ(s.enabledCount, 0u);
  EXPECT_FALSE(s.recommendation.has_value());
  EXPECT_TRUE(s.dueTypes.empty());
  EXPECT_EQ(s.mode, CareMode::allOff);
  EXPECT_EQ(s.modeLabel, "尚未启用提醒");
  EXPECT_TRUE(s.firstRecord);
  EXPECT_FALSE(s.items[1].enabled);
  EXPECT_DOUBLE_EQ(s.items[1].percent, 0.0);  // the meter of a disabled item is still shown
  EXPECT_FALSE(s.items[2].enabled);           // no item: defaults
  EXPECT_DOUBLE_EQ(s.items[2].percent, 100.0);
  EXPECT_EQ(s.items[2].intervalMin, 60u);
}

TEST(CareStatusTest, AggregateDisplayAndDueTypes) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  // Eyes at 99.6: (1,800,000 − 306,000) × 100 / 1,500,000.
  doc.care = care_state(care_item(true, 60, 0), care_item(true, 30, 306'000), care_item(true, 60, 0));
  CareStatus s = build_care_status(doc.care, doc.runtime, doc.settings, 0, {CareType::eyes}, false, false);
  EXPECT_FALSE(s.isFull);
  EXPECT_NEAR(s.aggregate, 299.6 / 3, 1e-9);
  EXPECT_EQ(s.displayPercent, 99u);
  EXPECT_TRUE(s.items[1].recorded);
  EXPECT_FALSE(s.items[0].recorded);
  EXPECT_EQ(s.recommendation, CareType::eyes);

  // 100 and 1: the average 50.5 rounds half up to 51.
  doc.care = care_state(care_item(true, 60, 0), care_item(true, 60, 3'567'000), std::nullopt);
  s = build_care_status(doc.care, doc.runtime, doc.settings, 0, {}, false, false);
  EXPECT_EQ(s.displayPercent, 51u);

  doc.care = care_state(care_item(true, 60, 0), care_item(true, 60, 0), care_item(true, 60, 0));
  s = build_care_status(doc.care, doc.runtime, doc.settings, 0, {}, false, false);
  EXPECT_TRUE(s.isFull);
  EXPECT_EQ(s.displayPercent, 100u);
  EXPECT_FALSE(s.recommendation.has_value());

  doc.care =
      care_state(care_item(true, 60, 3'600'000), care_item(false, 30, 9'000'000), care_item(true, 60, 4'000'000));
  s = build_care_status(doc.care, doc.runtime, doc.settings, 0, {}, false, false);
  EXPECT_EQ(s.dueTypes, (std::vector<CareType>{CareType::water, CareType::movement}));
  EXPECT_EQ(s.enabledCount, 2u);
}

TEST(CareStatusTest, MostDueBreaksTiesByLastCareThenTypeOrder) {
  const int64_t nine = 9 * 3'600'000, ten = 10 * 3'600'000;
  CareState c = care_state(care_item(true, 60, 3'600'000, 0, ten), care_item(true, 30, 1'800'000, nine), std::nullopt);
  EXPECT_EQ(most_due_care_type(c), CareType::eyes);
  c = care_state(care_item(true, 60, 3'600'000, nine), care_item(true, 30, 1'800'000, nine),
                 care_item(true, 60, 3'600'000, nine));
  EXPECT_EQ(most_due_care_type(c), CareType::water);
  c = care_state(care_item(true, 60, 3'000'000, 0, ten), care_item(true, 60, 3'000'001, 0, ten + 1), std::nullopt);
  EXPECT_EQ(most_due_care_type(c), CareType::eyes);  // lower meter first
  c = care_state(care_item(false, 60, 3'600'000), std::nullopt, std::nullopt);
  EXPECT_FALSE(most_due_care_type(c).has_value());
}

TEST(CareStatusTest, BlockReasonsInOrder) {
  TzGuard tz("Asia/Shanghai");
  const int64_t work = sh(2024, 5, 3, 10, 0);  // Friday, inside 09:00–18:00
  const int64_t night = sh(2024, 5, 3, 20, 0);
  Settings settings = settings_default();
  auto active = [] {
    RuntimeState r;
    r.activity = ActivityState::active;
    return r;
  };
  struct Case {
    const char* name;
    RuntimeState rt;
    Settings settings;
    int64_t now;
    std::size_t enabled;
    bool guide;
    CareMode want;
  };
  std::vector<Case> cases;
  {
    RuntimeState r = active();
    r.paused = true;
    cases.push_back({"none enabled even when paused", r, settings, work, 0, false, CareMode::allOff});
    cases.push_back({"paused", r, settings, work, 3, false, CareMode::paused});
  }
  {
    RuntimeState r = active();
    r.activity = ActivityState::unknown;
    cases.push_back({"unknown activity", r, settings, work, 3, false, CareMode::unknown});
    Settings off = settings;
    off.privacy.detectionEnabled = false;
    cases.push_back({"detection off", active(), off, work, 3, false, CareMode::unknown});
  }
  for (ActivityState a : {ActivityState::away, ActivityState::locked, ActivityState::sleeping}) {
    RuntimeState r = active();
    r.activity = a;
    cases.push_back({"away states", r, settings, work, 3, false, CareMode::away});
  }
  {
    RuntimeState r = active();
    r.activity = ActivityState::idle;
    cases.push_back({"idle passes", r, settings, work, 3, false, CareMode::normal});
    cases.push_back({"outside work", active(), settings, night, 3, false, CareMode::outside});
    RuntimeState m = active();
    m.meeting = true;
    m.muteUntil = work + 1;
    cases.push_back({"meeting before mute", m, settings, work, 3, false, CareMode::meeting});
    RuntimeState am = active();
    am.autoMeeting = true;
    cases.push_back({"auto meeting with meetingMute", am, settings, work, 3, false, CareMode::meeting});
    Settings nomute = settings;
    nomute.notify.meetingMute = false;
    cases.push_back({"auto meeting without meetingMute", am, nomute, work, 3, false, CareMode::normal});
    RuntimeState mu = active();
    mu.muteUntil = work + 1;
    mu.snoozeUntil = work + 1;
    cases.push_back({"muted before snoozed", mu, settings, work, 3, true, CareMode::muted});
    mu.muteUntil = work;
    cases.push_back({"mute ended", mu, settings, work, 3, true, CareMode::snoozed});
    mu.snoozeUntil = work;
    cases.push_back({"guide", mu, settings, work, 3, true, CareMode::guide});
    cases.push_back({"normal", mu, settings, work, 3, false, CareMode::normal});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(care_prompt_block_reason(c.rt, c.settings, c.now, c.enabled, c.guide), c.want) << c.name;
  }
  EXPECT_EQ(care_mode_name(CareMode::allOff), "allOff");
  EXPECT_EQ(care_mode_label(CareMode::outside), "工作时间外");
  EXPECT_EQ(care_mode_label(CareMode::guide), "引导中");
}

TEST(CareStatusTest, CountingNeedsActiveUnpausedWorkTime) {
  TzGuard tz("Asia/Shanghai");
  Settings settings = settings_default();
  RuntimeState r;
  r.activity = ActivityState::active;
  EXPECT_TRUE(care_counting(r, settings, sh(2024, 5, 3, 10, 0)));
  EXPECT_FALSE(care_counting(r, settings, sh(2024, 5, 4, 10, 0)));  // Saturday
  r.activity = ActivityState::idle;
  EXPECT_FALSE(care_counting(r, settings, sh(2024, 5, 3, 10, 0)));
  r.activity = ActivityState::active;
  r.paused = true;
  EXPECT_FALSE(care_counting(r, settings, sh(2024, 5, 3, 10, 0)));
}

TEST(CareTypeTest, ParsesExactNamesOnly) {
  EXPECT_EQ(parse_care_type("water"), CareType::water);
  EXPECT_EQ(parse_care_type("eyes"), CareType::eyes);
  EXPECT_EQ(parse_care_type("movement"), CareType::movement);
  for (const char* bad : {"Water", " water", "water ", "", "eye"}) {
    EXPECT_FALSE(parse_care_type(bad).has_value()) << bad;
  }
}

TEST(CareItemsTest, RecomputeAfterAnEdit) {
  CareState c = care_state(care_item(true, 60, 50, 7, 1000), care_item(true, 30, 99, 8, 2000), std::nullopt);
  c.items[CareType::water].lowNotified = true;
  c.items[CareType::water].dueNotified = true;
  c.repairedElapsed = true;
  std::vector<CareEvent> events = {
      care_event("a", {CareType::water}, 5'000), care_event("b", {CareType::water, CareType::eyes}, 6'000),
      care_event("c", {CareType::water}, 90'000, std::nullopt, false),  // not confirmed
  };
  events[1].endTime = 8'000;
  CareState out = recompute_care_items(c, events, {CareType::water, CareType::movement}, 20'000);
  EXPECT_EQ(out.items[CareType::water].lastConfirmedAt, 8'000);
  EXPECT_EQ(out.items[CareType::water].elapsedMs, 12'000);
  EXPECT_FALSE(out.items[CareType::water].lowNotified);
  EXPECT_FALSE(out.items[CareType::water].dueNotified);
  EXPECT_EQ(out.items[CareType::water].startedAt, 7);
  EXPECT_EQ(out.items[CareType::eyes], c.items[CareType::eyes]);  // not in the list
  EXPECT_FALSE(out.items.contains(CareType::movement));           // no item: untouched
  EXPECT_TRUE(out.repairedElapsed);
  EXPECT_EQ(recompute_care_items(c, events, {CareType::water}, 1'000).items[CareType::water].elapsedMs,
            0);  // never negative

  // The only confirmed water event deleted.
  out = recompute_care_items(c, {}, {CareType::water}, 20'000);
  EXPECT_FALSE(out.items[CareType::water].lastConfirmedAt.has_value());
  EXPECT_EQ(out.items[CareType::water].elapsedMs, 0);
}

TEST(CareItemsTest, SyncWithSettings) {
  Settings settings = settings_default();
  CareState c = care_state(care_item(true, 60, 500, 7, 100), care_item(true, 30, 600, 8, 200), std::nullopt);

  // Only eyes' interval changes: its timer stays.
  auto care = settings.care;
  care[CareType::eyes].intervalMin = 20;
  CareState out = sync_care_items_with_settings(c, care, 1'000);
  EXPECT_EQ(out.items[CareType::eyes].intervalMin, 20u);
  EXPECT_EQ(out.items[CareType::eyes].elapsedMs, 600);
  EXPECT_EQ(out.items[CareType::eyes].lastConfirmedAt, 200);
  EXPECT_EQ(out.items[CareType::water], c.items[CareType::water]);
  // Movement had no item and is enabled in the settings: a fresh timer.
  EXPECT_TRUE(out.items[CareType::movement].enabled);
  EXPECT_EQ(out.items[CareType::movement].startedAt, 1'000);

  // Water off, then on again in a second save: the second restarts it.
  care[CareType::water].enabled = false;
  out = sync_care_items_with_settings(out, care, 2'000);
  EXPECT_FALSE(out.items[CareType::water].enabled);
  EXPECT_EQ(out.items[CareType::water].elapsedMs, 500);
  care[CareType::water].enabled = true;
  out = sync_care_items_with_settings(out, care, 3'000);
  EXPECT_TRUE(out.items[CareType::water].enabled);
  EXPECT_EQ(out.items[CareType::water].elapsedMs, 0);
  EXPECT_EQ(out.items[CareType::water].startedAt, 3'000);
  EXPECT_FALSE(out.items[CareType::water].lastConfirmedAt.has_value());

  // A type missing from the settings counts as enabled, 60 minutes.
  CareSettings partial = care;
  partial.erase(CareType::eyes);
  out = sync_care_items_with_settings(out, partial, 4'000);
  EXPECT_EQ(out.items[CareType::eyes].intervalMin, 60u);
  // A disabled type without an item gets none.
  CareSettings off = care;
  off[CareType::movement].enabled = false;
  CareState no_movement = care_state(care_item(true, 60, 0), std::nullopt, std::nullopt);
  EXPECT_FALSE(sync_care_items_with_settings(no_movement, off, 5'000).items.contains(CareType::movement));
}

}  // namespace
}  // namespace tide
