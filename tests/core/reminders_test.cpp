#include "core/reminders.h"

#include <gtest/gtest.h>

#include "core/care.h"
#include "doc_builders.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::care_item;
using testing::care_state;
using testing::segment;
using testing::sh;
using testing::TzGuard;

// Elapsed ms that put a 60-minute meter at a given percent (above the grace).
int64_t at_percent(double p) { return static_cast<int64_t>(3'600'000 - p * 3'300'000 / 100.0); }

struct Tick {
  CareItems before;
  CareState after;
};

// Water (60 min) moving from one meter to another; eyes and movement full.
Tick water_move(double from, double to, bool low_notified = false, bool due_notified = false) {
  CareState before = care_state(care_item(true, 60, at_percent(from)), care_item(true, 30, 0), care_item(true, 60, 0));
  CareState after = before;
  after.items[CareType::water].elapsedMs = to <= 0 ? 3'600'000 : at_percent(to);
  after.items[CareType::water].lowNotified = low_notified;
  after.items[CareType::water].dueNotified = due_notified;
  return {before.items, after};
}

TEST(DuePromptTest, LowCrossingRaisesOnePrompt) {
  const Tick t = water_move(21, 19);
  RuntimeState rt;
  const int64_t now = 1'000'000'000;
  auto r = choose_due_prompt(t.before, t.after, rt, now, true, false, false);
  ASSERT_TRUE(r.prompt.has_value());
  EXPECT_EQ(r.prompt->id, "prompt_1000000000");
  EXPECT_EQ(r.prompt->kinds, std::vector<std::string>{"low"});
  EXPECT_EQ(r.prompt->types, std::vector<CareType>{CareType::water});
  EXPECT_EQ(r.prompt->recommended, CareType::water);
  EXPECT_EQ(r.prompt->at, now);
  EXPECT_EQ(r.prompt->timingCue, "steady");
  EXPECT_FALSE(r.prompt->message.has_value());
  EXPECT_FALSE(r.prompt->restHint.has_value());
  EXPECT_TRUE(r.items[CareType::water].lowNotified);
  EXPECT_FALSE(r.items[CareType::water].dueNotified);
  EXPECT_TRUE(r.runtime.pendingTypes.empty());
  EXPECT_EQ(r.runtime.lastProactiveAt, now);

  // The next tick: nothing new for water, and the spacing holds anyway.
  CareState after = t.after;
  after.items = r.items;
  CareState next = after;
  next.items[CareType::water].elapsedMs += 1000;
  auto again = choose_due_prompt(after.items, next, r.runtime, now + 1000, true, false, false);
  EXPECT_FALSE(again.prompt.has_value());
  EXPECT_TRUE(again.runtime.pendingTypes.empty());
}

TEST(DuePromptTest, DueAfterLowOnlyMarksDue) {
  const Tick t = water_move(1, 0, /*low_notified=*/true);
  RuntimeState rt;
  auto r = choose_due_prompt(t.before, t.after, rt, 5'000'000, true, false, false);
  EXPECT_FALSE(r.prompt.has_value());
  EXPECT_TRUE(r.items[CareType::water].dueNotified);
  EXPECT_TRUE(r.runtime.pendingTypes.empty());
}

TEST(DuePromptTest, LowAndDueInOneCall) {
  const Tick t = water_move(25, 0);
  RuntimeState rt;
  auto r = choose_due_prompt(t.before, t.after, rt, 5'000'000, true, false, false);
  ASSERT_TRUE(r.prompt.has_value());
  EXPECT_EQ(r.prompt->kinds, (std::vector<std::string>{"low", "due"}));
  EXPECT_EQ(r.prompt->types, std::vector<CareType>{CareType::water});
  EXPECT_TRUE(r.items[CareType::water].lowNotified);
  EXPECT_TRUE(r.items[CareType::water].dueNotified);
}

TEST(DuePromptTest, EveryGateHoldsThePromptAndKeepsItPending) {
  const int64_t now = 10'000'000;
  struct Case {
    const char* name;
    RuntimeState rt;
    bool allowed, guide, hold;
  };
  std::vector<Case> cases;
  auto base = [] { return RuntimeState{}; };
  cases.push_back({"not allowed", base(), false, false, false});
  {
    auto r = base();
    r.paused = true;
    cases.push_back({"paused", r, true, false, false});
  }
  {
    auto r = base();
    r.meeting = true;
    cases.push_back({"meeting", r, true, false, false});
  }
  {
    auto r = base();
    r.autoMeeting = true;
    cases.push_back({"auto meeting", r, true, false, false});
  }
  {
    auto r = base();
    r.muteUntil = now + 1;
    cases.push_back({"muted", r, true, false, false});
  }
  cases.push_back({"guide", base(), true, true, false});
  cases.push_back({"hold back", base(), true, false, true});
  {
    auto r = base();
    r.snoozeUntil = now + 1;
    cases.push_back({"snoozed", r, true, false, false});
  }
  {
    auto r = base();
    r.lastProactiveAt = now - 899'999;
    cases.push_back({"spacing", r, true, false, false});
  }
  const Tick t = water_move(21, 19);
  for (const auto& c : cases) {
    auto r = choose_due_prompt(t.before, t.after, c.rt, now, c.allowed, c.guide, c.hold);
    EXPECT_FALSE(r.prompt.has_value()) << c.name;
    EXPECT_EQ(r.runtime.pendingTypes, std::vector<CareType>{CareType::water}) << c.name;
    EXPECT_TRUE(r.items[CareType::water].lowNotified) << c.name;
  }
  // Gates that have just run out let it through.
  RuntimeState open;
  open.muteUntil = now;
  open.snoozeUntil = now;
  open.lastProactiveAt = now - 900'000;
  EXPECT_TRUE(choose_due_prompt(t.before, t.after, open, now, true, false, false).prompt.has_value());
}

TEST(DuePromptTest, PendingCrossingIsPromptedAfterTheMeetingWithEmptyKinds) {
  const int64_t now = 10'000'000;
  const Tick t = water_move(21, 19);
  RuntimeState rt;
  rt.meeting = true;
  auto held = choose_due_prompt(t.before, t.after, rt, now, true, false, false);
  ASSERT_FALSE(held.prompt.has_value());

  // Later: water is back above 20 (refilled by a gap), yet still pending.
  CareState later = t.after;
  later.items = held.items;
  later.items[CareType::water].elapsedMs = 0;
  RuntimeState after_meeting = held.runtime;
  after_meeting.meeting = false;
  auto r = choose_due_prompt(later.items, later, after_meeting, now + 60'000, true, false, false);
  ASSERT_TRUE(r.prompt.has_value());
  EXPECT_TRUE(r.prompt->kinds.empty());
  EXPECT_EQ(r.prompt->types, std::vector<CareType>{CareType::water});

  // Pending types that are no longer enabled give no prompt and are cleared.
  CareState disabled = later;
  disabled.items[CareType::water].enabled = false;
  auto none = choose_due_prompt(disabled.items, disabled, after_meeting, now + 60'000, true, false, false);
  EXPECT_FALSE(none.prompt.has_value());
  EXPECT_TRUE(none.runtime.pendingTypes.empty());
  EXPECT_FALSE(none.runtime.lastProactiveAt.has_value());
}

TEST(DuePromptTest, CrossingFourteenMinutesAfterAPromptStaysPending) {
  const int64_t now = 10'000'000;
  const Tick t = water_move(21, 19);
  RuntimeState rt;
  rt.lastProactiveAt = now - 14 * 60'000;
  auto r = choose_due_prompt(t.before, t.after, rt, now, true, false, false);
  EXPECT_FALSE(r.prompt.has_value());
  EXPECT_EQ(r.runtime.pendingTypes, std::vector<CareType>{CareType::water});
}

TEST(DuePromptTest, RecommendsTheMostDueAndMarksEveryPromptedType) {
  const int64_t ten = 10 * 3'600'000, nine = 9 * 3'600'000;
  // Water and eyes both at 0: eyes never confirmed, started before water's care.
  CareState before = care_state(care_item(true, 60, at_percent(10), 0, ten), care_item(true, 30, 0, nine),
                                care_item(true, 60, at_percent(50)));
  CareState after = before;
  after.items[CareType::water].elapsedMs = 3'600'000;
  after.items[CareType::water].lowNotified = true;
  after.items[CareType::eyes].elapsedMs = 1'800'000;
  RuntimeState rt;
  auto r = choose_due_prompt(before.items, after, rt, ten + 5'000'000, true, false, false);
  ASSERT_TRUE(r.prompt.has_value());
  EXPECT_EQ(r.prompt->types, (std::vector<CareType>{CareType::water, CareType::eyes}));
  // Only eyes crossed newly (both thresholds at once); water was handled as low.
  EXPECT_EQ(r.prompt->kinds, (std::vector<std::string>{"low", "due"}));
  EXPECT_EQ(r.prompt->recommended, CareType::eyes);
  EXPECT_TRUE(r.items[CareType::water].dueNotified);
  EXPECT_TRUE(r.items[CareType::eyes].dueNotified);
  EXPECT_FALSE(r.items[CareType::movement].lowNotified);

  CareItems keys = after.items;
  EXPECT_TRUE(prompt_kind_before(keys, CareType::eyes, CareType::water));
  EXPECT_FALSE(prompt_kind_before(keys, CareType::water, CareType::eyes));
}

class RecordingNotifier : public Notifier {
 public:
  std::expected<void, std::string> show(std::string_view title, std::string_view body) override {
    shown.emplace_back(std::string(title), std::string(body));
    if (refuse) return std::unexpected(std::string("no server"));
    return {};
  }
  std::vector<std::pair<std::string, std::string>> shown;
  bool refuse = false;
};

TEST(NotifyTest, NotificationTexts) {
  RecordingNotifier n;
  CarePrompt p;
  p.types = {CareType::water, CareType::eyes};
  notify_due_prompt(false, n, p);
  EXPECT_TRUE(n.shown.empty());
  notify_due_prompt(true, n, p);
  p.types = {CareType::movement};
  notify_due_prompt(true, n, p);
  p.types.clear();
  notify_due_prompt(true, n, p);
  p.message = "站起来走两步吧";
  n.refuse = true;
  notify_due_prompt(true, n, p);  // a refusal is ignored
  ASSERT_EQ(n.shown.size(), 4u);
  EXPECT_EQ(n.shown[0], (std::pair<std::string, std::string>{"TideMark", "喝水、远眺 · 来补充一点吧"}));
  EXPECT_EQ(n.shown[1].second, "活动 · 来补充一点吧");
  EXPECT_EQ(n.shown[2].second, "来给自己留一点空档吧");
  EXPECT_EQ(n.shown[3].second, "站起来走两步吧");
}

TEST(PromptOutcomeTest, WeightsMoveByTheLearningFactor) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  CarePrompt p;
  p.types = {CareType::eyes};
  p.recommended = CareType::water;
  p.timingCue = "micro_pause";
  const int64_t now = sh(2024, 5, 3, 19, 30);
  record_prompt_outcome(doc, p, "snoozed", now, false, true);
  const auto& w = doc.context.weights;
  EXPECT_FLOAT_EQ(w.onMicroPause, -0.8f * 0.08f);
  EXPECT_FLOAT_EQ(w.eveningEyesBias, -0.8f * 0.08f);
  EXPECT_FLOAT_EQ(w.onAppSwitch, 0.0f);
  EXPECT_EQ(w.samples, 1u);
  ASSERT_EQ(doc.ai.promptOutcomes.size(), 1u);
  const PromptOutcome& o = doc.ai.promptOutcomes[0];
  EXPECT_EQ(o.careType, CareType::eyes);
  EXPECT_EQ(o.hour, 19);
  EXPECT_EQ(o.action, "snoozed");
  EXPECT_EQ(o.timingCue, "micro_pause");
  EXPECT_TRUE(o.afterSunset);
  ASSERT_EQ(doc.context.slots.size(), 1u);
  EXPECT_EQ(doc.context.slots[0].date, "2024-05-03");
  EXPECT_EQ(doc.context.slots[0].slot, "evening");
  EXPECT_EQ(doc.context.slots[0].careSnoozed, 1u);

  // With 100 samples the factor bottoms out at 0.025.
  doc.context.weights = FeedbackWeights{};
  doc.context.weights.samples = 100;
  p.types = {CareType::movement};
  p.timingCue = "app_switch";
  record_prompt_outcome(doc, p, "confirmed", now, true, true);
  EXPECT_FLOAT_EQ(doc.context.weights.onAppSwitch, 0.025f);
  EXPECT_FLOAT_EQ(doc.context.weights.mobileMovementBias, 0.025f);
  EXPECT_FLOAT_EQ(doc.context.weights.eveningEyesBias, 0.0f);
  EXPECT_EQ(doc.context.slots[0].careConfirmed, 1u);

  // Weights stay within ±0.35 and samples saturate.
  doc.context.weights.onCpuGap = -0.34f;
  doc.context.weights.samples = 0xFFFFFFFFu;
  p.timingCue = "cpu_gap";
  record_prompt_outcome(doc, p, "muted", now, false, false);
  EXPECT_FLOAT_EQ(doc.context.weights.onCpuGap, -0.35f);
  EXPECT_EQ(doc.context.weights.samples, 0xFFFFFFFFu);
  EXPECT_EQ(doc.context.slots[0].careDismissed, 1u);
}

TEST(PromptOutcomeTest, NoPromptOtherActionsAndPrivacy) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  record_prompt_outcome(doc, std::nullopt, "confirmed", 0, false, false);
  EXPECT_TRUE(doc.ai.promptOutcomes.empty());

  CarePrompt p;  // no types: the recommended type is recorded
  p.recommended = CareType::movement;
  p.timingCue = std::nullopt;
  record_prompt_outcome(doc, p, "waved", sh(2024, 5, 3, 9, 0), false, false);
  ASSERT_EQ(doc.ai.promptOutcomes.size(), 1u);
  EXPECT_EQ(doc.ai.promptOutcomes[0].careType, CareType::movement);
  EXPECT_EQ(doc.context.weights.samples, 0u);
  EXPECT_TRUE(doc.context.slots.empty());

  record_prompt_outcome(doc, p, "dismissed", sh(2024, 5, 3, 9, 0), false, false);
  EXPECT_EQ(doc.context.weights.samples, 1u);  // a null cue moves no cue weight
  EXPECT_FLOAT_EQ(doc.context.weights.onAppSwitch + doc.context.weights.onMicroPause +
                      doc.context.weights.onPostMeeting + doc.context.weights.onCpuGap,
                  0.0f);

  doc.settings.privacy.contextSignalsEnabled = false;
  for (int i = 0; i < 130; ++i) record_prompt_outcome(doc, p, "confirmed", i, false, false);
  EXPECT_EQ(doc.ai.promptOutcomes.size(), 120u);
  EXPECT_EQ(doc.ai.promptOutcomes.back().at, 129);
  EXPECT_EQ(doc.context.weights.samples, 1u);
}

TEST(RolloverTest, StartUpGapOnTheSameDayDoesNotRefill) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  doc.care = care_state(care_item(true, 60, 600'000), care_item(true, 30, 0), std::nullopt);
  doc.care.items[CareType::eyes].lowNotified = true;
  const int64_t ended = sh(2024, 5, 3, 10, 0);
  doc.segments = {segment("s1", ended - 60'000, ended, ActivityState::active)};
  doc.runtime.activity = ActivityState::active;
  doc.runtime.autoMeeting = true;
  doc.runtime.pendingTypes = {CareType::water};
  const int64_t now = ended + 180'000;
  const auto r = handle_gap_and_rollover(doc, now, std::nullopt, ActivityState::unknown);
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(r.refilled);
  EXPECT_FALSE(r.dayChanged);
  ASSERT_EQ(doc.segments.size(), 2u);
  EXPECT_EQ(doc.segments[1].id, "seg_gap_" + std::to_string(ended));
  EXPECT_EQ(doc.segments[1].start, ended);
  EXPECT_EQ(doc.segments[1].end, now);
  EXPECT_EQ(doc.segments[1].state, ActivityState::unknown);
  EXPECT_EQ(doc.care.items[CareType::water].elapsedMs, 600'000);
  EXPECT_TRUE(doc.runtime.pendingTypes.empty());
  EXPECT_EQ(doc.runtime.activity, ActivityState::unknown);
  EXPECT_FALSE(doc.runtime.autoMeeting);
}

TEST(RolloverTest, NextDayRefillsEnabledMeters) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  doc.care = care_state(care_item(true, 60, 600'000, 0, 5), care_item(false, 30, 700'000), care_item(true, 60, 0));
  doc.care.items[CareType::movement].dueNotified = true;
  doc.runtime.lastCountedAt = sh(2024, 5, 2, 23, 0);
  const auto r = handle_gap_and_rollover(doc, sh(2024, 5, 3, 0, 30), std::nullopt, ActivityState::unknown);
  EXPECT_TRUE(r.dayChanged);
  EXPECT_TRUE(r.refilled);
  EXPECT_EQ(doc.care.items[CareType::water].elapsedMs, 0);
  EXPECT_EQ(doc.care.items[CareType::water].lastConfirmedAt, 5);
  EXPECT_FALSE(doc.care.items[CareType::movement].dueNotified);
  EXPECT_EQ(doc.care.items[CareType::eyes].elapsedMs, 700'000);  // disabled stays
  ASSERT_EQ(doc.segments.size(), 1u);
  EXPECT_EQ(doc.segments[0].start, sh(2024, 5, 2, 23, 0));  // no segments: from prev

  // With a cut-off of 1 the same hours belong to one logical day; the
  // 90-minute gap is too short to refill.
  StoreData late = testing::empty_doc();
  late.settings.work.dayCutoffHour = 1;
  late.care = care_state(care_item(true, 60, 600'000), std::nullopt, std::nullopt);
  late.runtime.lastCountedAt = sh(2024, 5, 2, 23, 0);
  const auto l = handle_gap_and_rollover(late, sh(2024, 5, 3, 0, 30), std::nullopt, ActivityState::unknown);
  EXPECT_FALSE(l.dayChanged);
  EXPECT_FALSE(l.refilled);

  // Over two hours (7,200,000 ms) refills on the same day; exactly 7,199,999 does not.
  StoreData gap = testing::empty_doc();
  gap.care = care_state(care_item(true, 60, 1), std::nullopt, std::nullopt);
  const int64_t prev = sh(2024, 5, 3, 9, 0);
  EXPECT_FALSE(handle_gap_and_rollover(gap, prev + 7'199'999, prev, ActivityState::sleeping).refilled);
  EXPECT_TRUE(handle_gap_and_rollover(gap, prev + 7'200'000, prev, ActivityState::sleeping).refilled);
}

TEST(RolloverTest, ClosesTheOpenSegmentAndCapsTheList) {
  TzGuard tz("Asia/Shanghai");
  StoreData doc = testing::empty_doc();
  const int64_t t0 = sh(2024, 5, 3, 9, 0);
  for (int i = 0; i < 599; ++i) {
    doc.segments.push_back(
        segment("s" + std::to_string(i), t0 - 1000 * (600 - i), t0 - 1000 * (599 - i), ActivityState::active));
  }
  doc.segments.push_back(segment("open", t0, std::nullopt, ActivityState::active));
  const int64_t prev = t0 + 5'000;
  const int64_t now = t0 + 200'000;
  const auto r = handle_gap_and_rollover(doc, now, prev, ActivityState::sleeping);
  EXPECT_TRUE(r.changed);
  ASSERT_EQ(doc.segments.size(), 600u);
  EXPECT_EQ(doc.segments[598].id, "open");
  EXPECT_EQ(doc.segments[598].end, prev);
  EXPECT_EQ(doc.segments[599].id, "seg_gap_" + std::to_string(prev));
  EXPECT_EQ(doc.segments[599].state, ActivityState::sleeping);
  EXPECT_EQ(doc.segments[0].id, "s1");
  EXPECT_EQ(doc.runtime.activity, ActivityState::unknown);  // the tick mode leaves it

  // A gap of 90 s exactly adds nothing; a segment that starts after now
  // (clock set back) closes at its start.
  StoreData back = testing::empty_doc();
  back.segments = {segment("future", t0 + 10'000, std::nullopt, ActivityState::active)};
  handle_gap_and_rollover(back, t0, t0, ActivityState::sleeping);
  EXPECT_EQ(back.segments.size(), 1u);
  EXPECT_EQ(back.segments[0].end, t0 + 10'000);
  StoreData exact = testing::empty_doc();
  exact.segments = {segment("a", t0 - 1000, t0, ActivityState::active)};
  handle_gap_and_rollover(exact, t0 + 90'000, t0 + 90'000, ActivityState::sleeping);
  EXPECT_EQ(exact.segments.size(), 1u);
}

TEST(RolloverTest, DropsStaleAwayRecords) {
  TzGuard tz("Asia/Shanghai");
  const int64_t now = sh(2024, 5, 3, 15, 0);
  struct Case {
    const char* name;
    int64_t start;
    std::optional<int64_t> end;
    bool kept;
  };
  const Case cases[] = {
      {"open 3 h 1 s", now - 10'801'000, std::nullopt, false},
      {"open 3 h", now - 10'800'000, std::nullopt, true},
      {"ended 29 min ago", now - 3'600'000, now - 29 * 60'000, true},
      {"ended 31 min ago", now - 3'600'000, now - 31 * 60'000, false},
      {"open since yesterday", sh(2024, 5, 2, 23, 0), std::nullopt, false},
  };
  for (const auto& c : cases) {
    StoreData doc = testing::empty_doc();
    AwaySession a;
    a.id = "away_1";
    a.start = c.start;
    a.end = c.end;
    doc.away = a;
    handle_gap_and_rollover(doc, now, now, ActivityState::sleeping);
    EXPECT_EQ(doc.away.has_value(), c.kept) << c.name;
  }
  StoreData doc = testing::empty_doc();
  AwaySession a;
  a.start = sh(2024, 5, 3, 0, 10);
  a.end = sh(2024, 5, 3, 0, 20);
  doc.away = a;
  handle_gap_and_rollover(doc, sh(2024, 5, 3, 0, 40), sh(2024, 5, 3, 0, 40), ActivityState::sleeping);
  EXPECT_TRUE(doc.away.has_value());
  doc.settings.work.dayCutoffHour = 1;  // the end now belongs to yesterday
  handle_gap_and_rollover(doc, sh(2024, 5, 3, 1, 5), sh(2024, 5, 3, 1, 5), ActivityState::sleeping);
  EXPECT_FALSE(doc.away.has_value());
}

}  // namespace
}  // namespace tide
