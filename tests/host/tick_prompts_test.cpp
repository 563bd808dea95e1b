// The tick's prompt rules on plain records: break-moment timing, the notices
// and the expression.
#include <gtest/gtest.h>

#include "core/care.h"
#include "core/schedule.h"
#include "core/tz_guard.h"
#include "host/tick/tick_prompts.h"

namespace tide {
namespace {

// 2026-03-04 (a Wednesday) 10:00 in Shanghai.
constexpr int64_t kPromptsStart = 1'772'589'600'000;

// The elapsed time that leaves a 60-minute meter at p percent (its first
// five minutes keep it full).
int64_t elapsed_for(double p) { return 3'600'000 - static_cast<int64_t>(p / 100.0 * 3'300'000); }

// The interval is pinned to 60 because elapsed_for works out its figure for a 60-minute meter; any
// other value would give a different percentage. For p = 20 the elapsed time is 3,600,000 -
// 660,000 = 2,940,000 ms, or 49 minutes.
void set_meter(StoreData& d, CareType t, double p) {
  d.care.items[t].intervalMin = 60;
  d.care.items[t].elapsedMs = elapsed_for(p);
}

// Calls the prompt rules directly on a document and runtime held as plain members, so each test
// sets up the records, passes its own time and reads the result back from doc_ and rt_.
class TickPrompts : public ::testing::Test {
 protected:
  TickPrompts() : doc_(default_store_data(kPromptsStart)) {
    doc_.onboardingDone = true;
    doc_.settings.work.mode = WorkMode::unlimited;
    doc_.runtime.activity = ActivityState::active;
  }
  // A counting tick at the given time, with the other fields at their defaults. Tests change the
  // mode or the block on the returned value.
  PromptTickState state(int64_t now) {
    PromptTickState st;
    st.now = now;
    st.counting = true;
    return st;
  }
  // Declared before doc_, so the zone is in force when the default document is built, although the
  // constructor's initializer list names doc_ alone.
  testing::TzGuard tz_{"Asia/Shanghai"};
  StoreData doc_;
  HostRuntime rt_;
  CollectingNotifier notifier_;
};

TEST_F(TickPrompts, ABreakMomentFiresAtAnOpenWindowOrAfterItsWait) {
  struct Case {
    const char* what;
    float openness;
    double meter;
    // Zero marks a row decided by the first call; the other rows need a second call this much
    // later.
    int64_t waited;  // since the wait began
    bool fire;
  };
  // The pairs sit on either side of each limit: 0.39 against 0.4 for the window, and one
  // millisecond short of 8 minutes (meter at 15) or 4 minutes (meter at 0).
  const Case cases[] = {
      {"open window", 0.4f, 15, 0, true},
      {"closed, low meter, 7:59", 0.39f, 15, 479'999, false},
      {"closed, low meter, 8:00", 0.39f, 15, 480'000, true},
      {"closed, due meter, 3:59", 0.1f, 0, 239'999, false},
      {"closed, due meter, 4:00", 0.1f, 0, 240'000, true},
  };
  for (const auto& c : cases) {
    MomentState m = default_moment_state();
    m.windowOpenness = c.openness;
    CareItems items = doc_.care.items;
    items[CareType::water].elapsedMs = elapsed_for(c.meter);
    items[CareType::water].intervalMin = 60;
    // When it doesn't fire, this call stores the start of the wait in m, so the second call must
    // get the same m to measure from it.
    auto first = score_break_moment(m, false, false, items, {CareType::water}, doc_.context, kPromptsStart);
    if (c.waited == 0) {
      EXPECT_EQ(first.fire, c.fire) << c.what;
      continue;
    }
    EXPECT_FALSE(first.fire) << c.what;
    EXPECT_EQ(m.momentWaitSince, kPromptsStart) << c.what;
    auto later = score_break_moment(m, false, false, items, {CareType::water}, doc_.context, kPromptsStart + c.waited);
    EXPECT_EQ(later.fire, c.fire) << c.what;
    // Firing ends the wait; a call that still holds back leaves it running.
    EXPECT_EQ(m.momentWaitSince.has_value(), !c.fire) << c.what;
  }
}

TEST_F(TickPrompts, TheRecommendationFollowsTheLoads) {
  CareItems items = doc_.care.items;
  // All meters are level at 20, so the differences below come from the moment state and not from
  // the meters.
  for (CareType t : kCareTypes) {
    items[t].intervalMin = 60;
    items[t].elapsedMs = elapsed_for(20);
  }
  MomentState m = default_moment_state();
  m.visualLoad = 0.8f;
  const std::vector<CareType> all{CareType::water, CareType::eyes, CareType::movement};
  EXPECT_EQ(score_break_moment(m, false, false, items, all, doc_.context, kPromptsStart).recommended, CareType::eyes);
  m = default_moment_state();
  m.bodyLoad = 0.8f;
  EXPECT_EQ(score_break_moment(m, false, false, items, all, doc_.context, kPromptsStart).recommended,
            CareType::movement);
  // On a laptop away from the desk, movement gives way.
  EXPECT_EQ(score_break_moment(m, true, false, items, all, doc_.context, kPromptsStart).recommended, CareType::eyes);
  // Starting afresh drops the body load of 0.8, leaving the cue as the one signal.
  m = default_moment_state();
  m.timingCue = "post_meeting";
  EXPECT_EQ(score_break_moment(m, false, false, items, all, doc_.context, kPromptsStart).recommended, CareType::water);
  // Equal scores: the earliest candidate.
  m = default_moment_state();
  // Movement is listed ahead of water here, which shows that the caller's order breaks the tie.
  EXPECT_EQ(
      score_break_moment(m, false, false, items, {CareType::movement, CareType::water}, doc_.context, kPromptsStart)
          .recommended,
      CareType::movement);
}

TEST_F(TickPrompts, CrossingsDuringTheStartGraceAreRememberedButNotPrompted) {
  rt_.promptGraceUntil = kPromptsStart + 180'000;
  const int64_t now = kPromptsStart + 60'000;
  set_meter(doc_, CareType::water, 21);
  // The copy is taken between the two settings, so the tick sees water fall from 21 to 19 and
  // counts it as a crossing.
  const CareItems before = doc_.care.items;
  set_meter(doc_, CareType::water, 19);
  doc_.runtime.activity = ActivityState::active;
  auto st = state(now);
  // The gate runs first because it marks st as held, and the same st then goes to the care prompt.
  tick_prompt_gate(rt_, doc_, st, notifier_);
  EXPECT_TRUE(st.held);
  tick_care_prompt(rt_, doc_, st, before, false, notifier_);
  EXPECT_FALSE(rt_.prompt);
  EXPECT_EQ(doc_.runtime.pendingTypes, std::vector<CareType>{CareType::water});
  EXPECT_TRUE(doc_.care.items[CareType::water].lowNotified);
}

// n days of nine active hours each, ending now.
void long_days(StoreData& d, int64_t now, int n) {
  // Counts down so the segments are appended oldest first; the last run, for i = 0, stays open.
  for (int i = n - 1; i >= 0; --i) {
    const int64_t end = now - i * kMsPerDay;
    d.segments.push_back({"seg_" + std::to_string(i), end - 9 * 3'600'000,
                          i == 0 ? std::nullopt : std::optional<int64_t>(end), ActivityState::active});
    // A minute away closes each earlier day's run.
    if (i > 0) d.segments.push_back({"seg_off_" + std::to_string(i), end, end + 60'000, ActivityState::away});
  }
}

TEST_F(TickPrompts, TheThreeDayNoticeTakesThePlaceOfThatDaysHighUsageNotice) {
  const int64_t now = kPromptsStart + 10 * 3'600'000;  // 20:00
  // Keeps the evening notice from competing at this hour.
  doc_.settings.work.eveningRemindEnabled = false;
  long_days(doc_, now, 3);
  const uint8_t c = 0;
  // The two days before are already on record as high, so today's nine hours make the third.
  doc_.rhythm.highDays = {logical_day_key(now - 2 * kMsPerDay, c), logical_day_key(now - kMsPerDay, c)};
  auto st = state(now);
  ASSERT_TRUE(tick_rhythm_notices(rt_, doc_, st, notifier_));
  ASSERT_TRUE(rt_.prompt);
  const std::string today = logical_day_key(now, c);
  EXPECT_EQ(rt_.prompt->kinds, (std::vector<std::string>{"gentle", "three_day_" + today}));
  EXPECT_EQ(rt_.prompt->message, "这三天的电脑使用都比较久。今晚早点收工也没关系，明早再看也来得及。");
  EXPECT_EQ(rt_.prompt->id, "prompt_rhythm_" + std::to_string(now));
  const auto& fired = doc_.rhythm.fired;
  // The high-usage key is marked as fired although its notice wasn't shown, so it can't follow
  // later the same day.
  EXPECT_NE(std::find(fired.begin(), fired.end(), "day_high_" + today), fired.end());
  EXPECT_EQ(doc_.rhythm.highDays.back(), today);

  // Fifteen minutes later the high-usage notice stays away: the long run
  // speaks instead.
  rt_.prompt.reset();
  // One millisecond short of the 15-minute spacing; 900,000 ms is the first moment allowed.
  auto later = state(now + 899'999);
  tick_rhythm_notices(rt_, doc_, later, notifier_);
  EXPECT_FALSE(rt_.prompt) << "notices are spaced by 15 minutes";
  later.now = now + 900'000;
  tick_rhythm_notices(rt_, doc_, later, notifier_);
  ASSERT_TRUE(rt_.prompt);
  EXPECT_EQ(rt_.prompt->kinds.front(), "rhythm");
}

TEST_F(TickPrompts, TheEveningNoticeFollowsTheProfile) {
  const int64_t now = kPromptsStart + 11 * 3'600'000;  // 21:00
  doc_.segments.push_back({"seg_a", now - 2 * 3'600'000, std::nullopt, ActivityState::active});
  doc_.settings.profile = Profile::student;
  // The run of two hours would give a streak notice; the evening comes first.
  auto st = state(now);
  tick_rhythm_notices(rt_, doc_, st, notifier_);
  ASSERT_TRUE(rt_.prompt);
  EXPECT_EQ(rt_.prompt->kinds.front(), "evening");
  EXPECT_EQ(rt_.prompt->message, "已经不早啦，今晚学习就到这里吧。给大脑留点消化时间，明天继续。");
  // A blocked tick says nothing.
  rt_.prompt.reset();
  // Clears the fired keys and the last notice time, so neither can explain the silence and the
  // block alone is tested.
  doc_.rhythm = {};
  doc_.runtime.lastProactiveAt.reset();
  auto blocked = state(now);
  blocked.proactiveBlocked = true;
  tick_rhythm_notices(rt_, doc_, blocked, notifier_);
  EXPECT_FALSE(rt_.prompt);
}

TEST_F(TickPrompts, TheExpressionDoesNotFlicker) {
  set_meter(doc_, CareType::water, 30);
  set_meter(doc_, CareType::eyes, 90);
  set_meter(doc_, CareType::movement, 90);
  auto st = state(kPromptsStart);
  ASSERT_TRUE(tick_expression(rt_, doc_, st));
  EXPECT_EQ(doc_.runtime.expression, "water");

  // Eyes one point lower than water: water stays.
  set_meter(doc_, CareType::eyes, 29);
  // Ten seconds have passed since the last change, so it is the one-point gap that keeps water,
  // not the time.
  st.now = kPromptsStart + 10'000;
  EXPECT_FALSE(tick_expression(rt_, doc_, st));
  // Two points lower: eyes, but only three seconds after the last change.
  set_meter(doc_, CareType::eyes, 28);
  // Moves the last change to 9,000: the check at 10,000 is one second after it and is refused,
  // while the one at 12,000 is three seconds after and passes.
  doc_.runtime.expressionSince = kPromptsStart + 9'000;
  EXPECT_FALSE(tick_expression(rt_, doc_, st));
  st.now = kPromptsStart + 12'000;
  EXPECT_TRUE(tick_expression(rt_, doc_, st));
  EXPECT_EQ(doc_.runtime.expression, "eyes");

  // Two meters at 20 or less: "need", kept until one rises above 22.
  set_meter(doc_, CareType::water, 20);
  set_meter(doc_, CareType::eyes, 19);
  st.now += 5'000;
  tick_expression(rt_, doc_, st);
  EXPECT_EQ(doc_.runtime.expression, "need");
  // Exactly 22 is still inside the band: "need" is entered at 20 or less but left above 22, so a
  // meter hovering near 20 doesn't toggle it.
  set_meter(doc_, CareType::water, 22);
  st.now += 5'000;
  tick_expression(rt_, doc_, st);
  EXPECT_EQ(doc_.runtime.expression, "need");

  // Quiet modes win at once.
  st.mode = CareMode::paused;
  // The meters are as they were a millisecond ago, so the mode alone turns "need" into "quiet".
  st.now += 1;
  tick_expression(rt_, doc_, st);
  EXPECT_EQ(doc_.runtime.expression, "quiet");
}

}  // namespace
}  // namespace tide
