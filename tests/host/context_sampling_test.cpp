#include "host/tick/context_sampling.h"

#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "testing/fake_probes.h"

namespace tide {
namespace {

using S = ActivityState;

// Local times in a fixed zone (no daylight saving) for the rules that read the clock.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  static std::int64_t at(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = 0;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
  }

 private:
  std::optional<std::string> saved_;
};

TEST(AppCategory, FirstTableWithAKeywordWins) {
  struct Case {
    const char* identity;
    AppCategory expected;
  };
  const Case cases[] = {
      {"Gnome-terminal", AppCategory::create},
      {"Code", AppCategory::create},
      {"jetbrains-pycharm", AppCategory::create},
      {"com.tencent.xinWeChat", AppCategory::comm},
      {"Slack", AppCategory::comm},
      {"Thunderbird-mail", AppCategory::comm},
      {"QQMusic", AppCategory::comm},  // "qq" is a comm keyword, checked first
      {"Spotify", AppCategory::media},
      {"vlc", AppCategory::media},
      {"Google-chrome", AppCategory::read},
      {"firefox", AppCategory::read},
      {"obsidian", AppCategory::read},
      {"org.gnome.Nautilus", AppCategory::other},
      {"", AppCategory::other},
  };
  for (const Case& c : cases) EXPECT_EQ(app_category_for(c.identity), c.expected) << c.identity;
}

TEST(ContextSample, ReadsEachSlowProbeOnceAndNoPresenceProbe) {
  FakeProbes probes;
  ASSERT_TRUE(probes.apply(nlohmann::json::parse(R"({
        "cpuTicks": [5, 6, 7, 8], "frontmostApp": "Code", "onBattery": true, "lowPower": true,
        "displays": {"count": 2, "builtinOnly": false}, "micInUse": true, "cameraInUse": true,
        "audioOutActive": true, "dark": true})")));
  ContextReadings r = read_context_probes(probes);
  EXPECT_EQ(r.cpu, (CpuTicks{5, 6, 7, 8}));
  EXPECT_EQ(r.frontApp, "Code");
  EXPECT_EQ(r.onBattery, TriState::yes);
  EXPECT_TRUE(r.lowPower);
  EXPECT_EQ(r.displays, (DisplaySummary{2, TriState::no}));
  EXPECT_TRUE(r.micInUse && r.camInUse && r.audioOutInUse && r.dark);
  for (const char* name : {"cpuTicks", "frontmostApp", "onBattery", "lowPower", "displays", "micInUse", "cameraInUse",
                           "audioOutActive", "dark"})
    EXPECT_EQ(probes.calls(name), 1u) << name;
  for (const char* name : {"idleMs", "screenLocked", "fullscreenWindow", "meetingWindow"})
    EXPECT_EQ(probes.calls(name), 0u) << name;
}

TEST(ContextSample, CpuBusyFromTheDifferenceOfTwoReadings) {
  struct Step {
    const char* what;
    std::optional<CpuTicks> cpu;
    bool busy;
    std::uint64_t prevTotal;
    std::uint64_t prevIdle;
  };
  const Step steps[] = {
      {"first reading: nothing to compare", CpuTicks{100, 50, 800, 50}, false, 1000, 800},
      {"65 % busy", CpuTicks{140, 70, 835, 55}, true, 1100, 835},
      {"64 % busy", CpuTicks{180, 90, 871, 59}, false, 1200, 871},
      {"a failed read keeps the counts", std::nullopt, false, 1200, 871},
      {"all busy", CpuTicks{280, 90, 871, 59}, true, 1300, 871},
      {"counters that went back start over", CpuTicks{10, 10, 10, 10}, false, 40, 10},
      {"no time passed", CpuTicks{10, 10, 10, 10}, false, 40, 10},
  };
  HostRuntime rt;
  for (const Step& s : steps) {
    ContextReadings r;
    r.cpu = s.cpu;
    take_context_sample(rt, r);
    EXPECT_EQ(rt.contextSample.cpuBusy, s.busy) << s.what;
    EXPECT_EQ(rt.cpuPrevTotal, s.prevTotal) << s.what;
    EXPECT_EQ(rt.cpuPrevIdle, s.prevIdle) << s.what;
  }
}

TEST(ContextSample, FrontApplicationSwitches) {
  constexpr std::uint64_t kHashOfA = 0xaf63dc4c8601ec8cULL;  // FNV-1a 64 of "a"
  struct Step {
    std::optional<std::string> app;
    bool switched;
    AppCategory category;
  };
  const Step steps[] = {
      {std::nullopt, false, AppCategory::other},
      {"firefox", false, AppCategory::read},  // the first known app is no switch
      {"firefox", false, AppCategory::read},
      {"Code", true, AppCategory::create},
      {"", false, AppCategory::other},  // no app in front: no switch, remembered app kept
      {"Code", false, AppCategory::create},
      {"code", true, AppCategory::create},  // the hash is of the identity as given
      {"a", true, AppCategory::other},
  };
  HostRuntime rt;
  std::uint64_t lastKnown = 0;
  for (const Step& s : steps) {
    ContextReadings r;
    r.frontApp = s.app;
    EXPECT_EQ(take_context_sample(rt, r), s.switched) << s.app.value_or("(none)");
    EXPECT_EQ(rt.contextSample.appCategory, s.category);
    if (s.app && !s.app->empty()) {
      EXPECT_NE(rt.frontAppHash, 0u);
      lastKnown = rt.frontAppHash;
    } else {
      EXPECT_EQ(rt.frontAppHash, 0u);
    }
    EXPECT_EQ(rt.lastKnownAppHash, lastKnown);
  }
  EXPECT_EQ(rt.frontAppHash, kHashOfA);
}

TEST(ContextSample, FailureAnswersBecomeTheSample) {
  HostRuntime rt;
  rt.contextSample.micInUse = true;
  take_context_sample(rt, ContextReadings{});
  const ContextSample& s = rt.contextSample;
  EXPECT_EQ(s.displayCount, 1);
  EXPECT_EQ(s.builtinOnly, TriState::unknown);
  EXPECT_EQ(s.onBattery, TriState::unknown);
  EXPECT_EQ(s.dark, TriState::no);  // the appearance probe answers light on failure
  EXPECT_EQ(s.appCategory, AppCategory::other);
  EXPECT_FALSE(s.micInUse || s.camInUse || s.audioOutInUse || s.lowPower || s.cpuBusy);
}

TEST_F(LocalTime, SunsetByLatitudeAndSeason) {
  struct Case {
    const char* what;
    std::optional<double> lat;
    std::int64_t at;
    bool afterSunset;
  };
  const Case cases[] = {
      // Latitude 32 without a home: midsummer sunrise ~04:57, sunset ~19:03.
      {"summer evening, still light", std::nullopt, at(2026, 6, 21, 19, 0), false},
      {"summer evening, after sunset", std::nullopt, at(2026, 6, 21, 19, 5), true},
      {"summer dawn, before sunrise", std::nullopt, at(2026, 6, 21, 4, 50), true},
      {"summer morning", std::nullopt, at(2026, 6, 21, 5, 0), false},
      {"home at 32 is the same", 32.0, at(2026, 6, 21, 19, 5), true},
      // Midwinter: sunrise ~07:03, sunset ~16:57.
      {"winter afternoon", std::nullopt, at(2026, 12, 21, 16, 50), false},
      {"winter evening", std::nullopt, at(2026, 12, 21, 17, 0), true},
      {"winter morning before sunrise", std::nullopt, at(2026, 12, 21, 7, 0), true},
      {"winter morning after sunrise", std::nullopt, at(2026, 12, 21, 7, 10), false},
      // Far north is taken as 60; the day is capped at 04:30 to 21:00.
      {"latitude 70 at 20:59", 70.0, at(2026, 6, 21, 20, 59), false},
      {"latitude 70 at 21:00", 70.0, at(2026, 6, 21, 21, 0), true},
      {"latitude 70 at 04:29", 70.0, at(2026, 6, 21, 4, 29), true},
      {"latitude 70 at 04:30", 70.0, at(2026, 6, 21, 4, 30), false},
      // Far south in June is winter: the day is at least 08:30 to 16:30.
      {"latitude -70 at 08:29", -70.0, at(2026, 6, 21, 8, 29), true},
      {"latitude -70 at 08:30", -70.0, at(2026, 6, 21, 8, 30), false},
      {"latitude -70 at 16:29", -70.0, at(2026, 6, 21, 16, 29), false},
      {"latitude -70 at 16:30", -70.0, at(2026, 6, 21, 16, 30), true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_after_sunset(c.lat, c.at), c.afterSunset) << c.what;
}

TEST(MomentTrackers, UnbrokenActivityAndMicroPauses) {
  struct Step {
    const char* what;
    S state;
    std::int64_t idle;
    std::int64_t unbroken;
    bool microPause;
  };
  // One tick of 1 s each; the run starts just under three minutes.
  const Step steps[] = {
      {"typing", S::active, 0, 179'000 + 1'000, false},
      {"a pause after three minutes", S::active, 6'000, 180'000, true},
      {"the same pause is counted once", S::active, 9'000, 180'000, false},
      {"typing again", S::active, 100, 181'000, false},
      {"another pause", S::active, 15'000, 181'000, true},
      {"a long pause halves the run", S::active, 15'001, 90'500, false},
      {"a pause too early in the run", S::active, 7'000, 90'500, false},
      {"idle shrinks the run", S::idle, 200'000, 89'500, false},
      {"unknown shrinks it too", S::unknown, 0, 88'500, false},
      {"away ends it", S::away, 400'000, 0, false},
  };
  MomentState m;
  m.unbrokenMs = 179'000;
  m.activeSinceAwayMs = 5'000;
  m.momentWaitSince = 1;
  ContextSample sample;
  std::int64_t now = 10'000'000;
  for (const Step& s : steps) {
    now += 1'000;
    MomentEvents e = update_moment_trackers(m, sample, {now, 1'000, s.state, s.idle, false, false});
    EXPECT_EQ(m.unbrokenMs, s.unbroken) << s.what;
    EXPECT_EQ(e.microPause, s.microPause) << s.what;
  }
  EXPECT_EQ(m.microPauseTimes.size(), 2u);
  EXPECT_EQ(m.activeSinceAwayMs, 0);
  EXPECT_FALSE(m.momentWaitSince.has_value());
  EXPECT_FALSE(m.inMicroPause);

  // Micro-pauses are remembered for 30 minutes, switches for 10.
  m.appSwitchTimes = {now - 600'001, now - 600'000, now};
  m.microPauseTimes = {now - 1'800'001, now - 1'800'000};
  update_moment_trackers(m, sample, {now, 0, S::active, 0, false, false});
  EXPECT_EQ(m.appSwitchTimes.size(), 2u);
  EXPECT_EQ(m.microPauseTimes.size(), 1u);
}

TEST(MomentTrackers, SwitchesCountOnlyWhileActive) {
  MomentState m;
  ContextSample sample;
  update_moment_trackers(m, sample, {1'000, 1'000, S::idle, 200'000, true, false});
  EXPECT_TRUE(m.appSwitchTimes.empty());
  EXPECT_FALSE(m.lastAppSwitchAt.has_value());
  update_moment_trackers(m, sample, {2'000, 1'000, S::active, 0, true, false});
  EXPECT_EQ(m.appSwitchTimes.size(), 1u);
  EXPECT_EQ(m.lastAppSwitchAt, 2'000);
}

TEST(MomentTrackers, CpuGapOncePerEpisodeWhileTheCpuIsBusy) {
  struct Step {
    bool busy;
    std::int64_t idle;
    bool inGap;
    bool gapEvent;
  };
  const Step steps[] = {
      {true, 1'999, false, false}, {true, 3'999, false, false}, {true, 4'000, true, true}, {true, 9'000, true, false},
      {true, 3'000, true, false},  {true, 1'000, false, false}, {true, 5'000, true, true}, {false, 6'000, false, false},
  };
  MomentState m;
  ContextSample sample;
  std::int64_t now = 50'000;
  for (const Step& s : steps) {
    now += 1'000;
    sample.cpuBusy = s.busy;
    MomentEvents e = update_moment_trackers(m, sample, {now, 1'000, S::active, s.idle, false, false});
    EXPECT_EQ(m.inCpuGap, s.inGap) << "idle " << s.idle;
    EXPECT_EQ(e.cpuGap, s.gapEvent) << "idle " << s.idle;
  }
  EXPECT_EQ(m.lastCpuGapAt, 50'000 + 7'000);
}

TEST(MomentTrackers, LongMeetings) {
  // Ticks a minute apart; the call ends at the first tick outside it, so it
  // lasts `lastsMs` in all, with a device in use for its first `deviceMs`.
  struct Case {
    const char* what;
    std::int64_t lastsMs;
    std::int64_t deviceMs;
    bool meetingFlag;
    bool longMeeting;
  };
  const Case cases[] = {
      {"a two-hour video call", 7'200'000, 7'200'000, false, true},
      {"a 19-minute video call", 1'140'000, 1'140'000, false, false},
      {"20 minutes, devices 30 %", 1'200'000, 360'000, true, true},
      {"20 minutes, devices 25 %", 1'200'000, 300'000, true, false},
      {"an hour set by hand without devices", 3'600'000, 0, true, false},
  };
  const std::int64_t step = 60'000;
  for (const Case& c : cases) {
    MomentState m;
    ContextSample sample;
    const std::int64_t start = 1'000'000;
    bool ended = false;
    for (std::int64_t t = start; t <= start + c.lastsMs; t += step) {
      const bool inCall = t < start + c.lastsMs;
      const bool device = inCall && c.deviceMs > 0 && t - start <= c.deviceMs;
      sample.camInUse = device;
      sample.micInUse = device;
      MomentEvents e =
          update_moment_trackers(m, sample, {t, t == start ? 0 : step, S::active, 0, false, inCall && c.meetingFlag});
      EXPECT_EQ(e.inCall, inCall || (device && !c.meetingFlag)) << c.what << " at " << t - start;
      ended = ended || e.longMeetingEnd;
    }
    EXPECT_EQ(ended, c.longMeeting) << c.what;
    EXPECT_FALSE(m.callStartedAt.has_value()) << c.what;
    EXPECT_EQ(m.callAudioMs, 0);
    EXPECT_EQ(m.lastLongMeetingEndAt.has_value(), c.longMeeting) << c.what;
  }
}

TEST(SlotCredit, WholeSecondsAndEvents) {
  struct Step {
    const char* what;
    std::int64_t w;
    S state;
    bool switched;
    bool longMeetingEnd;
    std::optional<std::uint32_t> seconds;  // none: no credit
    std::int64_t sliceAfter;
  };
  const Step steps[] = {
      {"a 1 s tick", 1'000, S::active, false, false, 1, 0},
      {"a slow tick keeps the fraction", 1'500, S::active, false, false, 1, 500},
      {"the fraction completes a second", 500, S::active, false, false, 1, 0},
      {"part of a second waits", 400, S::active, false, false, std::nullopt, 400},
      {"a switch writes at once", 400, S::active, true, false, 0, 800},
      {"no time, nothing", 0, S::active, false, false, std::nullopt, 800},
      {"idle, nothing", 1'000, S::idle, false, false, std::nullopt, 800},
  };
  MomentState m;
  m.unbrokenMs = 125'700;
  ContextSample sample;
  for (const Step& s : steps) {
    auto credit = take_slot_credit(m, sample, s.w, s.state, s.switched, false, MomentEvents{});
    ASSERT_EQ(credit.has_value(), s.seconds.has_value()) << s.what;
    if (credit) {
      EXPECT_TRUE(credit->activity);
      EXPECT_EQ(credit->seconds, *s.seconds) << s.what;
      EXPECT_EQ(credit->unbrokenSec, 125u);
      EXPECT_EQ(credit->appSwitch, s.switched);
    }
    EXPECT_EQ(m.sliceMs, s.sliceAfter) << s.what;
  }
  // Away, a meeting that just ended is still counted, and only that.
  MomentEvents ended;
  ended.longMeetingEnd = true;
  auto credit = take_slot_credit(m, sample, 1'000, S::away, false, false, ended);
  ASSERT_TRUE(credit.has_value());
  EXPECT_FALSE(credit->activity);
  ContextSlotAggregate slot;
  apply_slot_credit(slot, *credit);
  ContextSlotAggregate onlyMeeting;
  onlyMeeting.longMeetings = 1;
  EXPECT_EQ(slot, onlyMeeting);
  EXPECT_EQ(m.sliceMs, 800);
}

TEST(SlotCredit, AppliedToEveryCounterAndSaturating) {
  SlotCredit c;
  c.seconds = 3;
  c.unbrokenSec = 900;
  c.category = AppCategory::comm;
  c.microPause = c.appSwitch = c.longMeetingEnd = c.cpuGap = c.inCall = true;
  c.mic = c.cam = c.audioOut = c.battery = c.builtinOnly = c.afterSunset = true;
  c.dark = TriState::yes;
  ContextSlotAggregate slot;
  slot.date = "2026-03-02";
  slot.slot = "morning";
  slot.maxUnbrokenSec = 1'000;
  slot.activeSec = UINT32_MAX - 1;
  const ContextSlotAggregate before = slot;
  apply_slot_credit(slot, c);
  ContextSlotAggregate expected = before;
  expected.activeSec = UINT32_MAX;  // saturated
  expected.maxUnbrokenSec = 1'000;  // the longer run stays
  expected.microPauseCount = expected.appSwitches = expected.longMeetings = expected.cpuIdleGaps = 1;
  expected.bucketCommSec = expected.micSec = expected.camSec = expected.audioOutSec = expected.meetingSec = 3;
  expected.batterySec = expected.builtinOnlySec = expected.darkModeSec = expected.afterSunsetSec = 3;
  EXPECT_EQ(slot, expected);

  // Appearance unknown counts neither dark nor light; each category its own bucket.
  for (auto [dark, category] : {std::pair{TriState::no, AppCategory::create},
                                {TriState::unknown, AppCategory::read},
                                {TriState::no, AppCategory::media},
                                {TriState::no, AppCategory::other}}) {
    SlotCredit plain;
    plain.seconds = 2;
    plain.dark = dark;
    plain.category = category;
    apply_slot_credit(slot, plain);
  }
  EXPECT_EQ(slot.lightModeSec, 6u);
  EXPECT_EQ(slot.darkModeSec, 3u);
  EXPECT_EQ(slot.bucketCreateSec, 2u);
  EXPECT_EQ(slot.bucketReadSec, 2u);
  EXPECT_EQ(slot.bucketMediaSec, 2u);
  EXPECT_EQ(slot.bucketOtherSec, 2u);
  EXPECT_EQ(slot.bucketCommSec, 3u);
}

// A policy bias with the given fields set on top of an empty one.
ContextPolicyBias bias_until(std::int64_t expiresAt, const std::function<void(ContextPolicyBias&)>& set = {}) {
  ContextPolicyBias b;
  b.expiresAt = expiresAt;
  if (set) set(b);
  return b;
}

class ContextVector : public LocalTime {
 protected:
  HostRuntime rt;
  ContextVectorInputs in;
  void SetUp() override {
    LocalTime::SetUp();
    in.now = at(2026, 3, 4, 12, 0);
    in.idleMs = 0;
  }
  const MomentState& run() {
    update_context_vector(rt, in);
    return rt.moment;
  }
};

TEST_F(ContextVector, AQuietStartAtNoon) {
  const MomentState& m = run();
  EXPECT_NEAR(m.visualLoad, 0.16 + 0.035, 1e-6);
  EXPECT_NEAR(m.cognitiveLoad, 0.08 + 0.08, 1e-6);
  EXPECT_NEAR(m.bodyLoad, 0.063 + 0.048, 1e-6);
  EXPECT_NEAR(m.windowOpenness, 0.42, 1e-6);
  EXPECT_NEAR(m.rhythmDrift, 0.0, 1e-6);
  EXPECT_EQ(m.timingCue, "steady");
  EXPECT_EQ(m.restHint, "stretch");
  EXPECT_FALSE(rt.mobile);
}

TEST_F(ContextVector, LoadsFromWorkLengthMetersAndDesktop) {
  rt.moment.unbrokenMs = 35 * 60'000;                                              // one baseline median: F = 1
  rt.moment.activeSinceAwayMs = 65 * 60'000;                                       // A / 65 = 1
  rt.moment.appSwitchTimes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // S = 2.5
  rt.moment.microPauseTimes = {1, 2};                                              // P = 0.5
  rt.contextSample.appCategory = AppCategory::create;
  rt.contextSample.builtinOnly = TriState::yes;
  rt.contextSample.displayCount = 1;
  rt.contextSample.onBattery = TriState::no;
  rt.contextSample.audioOutInUse = true;
  in.meters = {50, 0, 80};
  const MomentState& m = run();
  EXPECT_NEAR(m.visualLoad, 0.36 * 0.65 + 0.16 * 0.5 + 0.14 + 0.18 * 1.0, 1e-5);
  EXPECT_NEAR(m.cognitiveLoad, 0.17 + 0.32 * 0.6 + 0.2 * 1.0 + 0.049 + 0.08 * 0.5 + 0.06 * 0.5, 1e-5);
  EXPECT_NEAR(m.bodyLoad, 0.18 + 0.44 + 0.102 + 0.26 * 0.2, 1e-5);
  // Typing without pause for 35 minutes in an editor: not a good moment.
  EXPECT_NEAR(m.windowOpenness, 0.42 - 0.16, 1e-5);
  EXPECT_EQ(m.restHint, "stretch");
}

TEST_F(ContextVector, TimingCuesAddToOpennessAndTheHeaviestNamesTheMoment) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> meetingEndedAgo, cpuGapAgo, switchAgo;
    std::optional<std::int64_t> idle;
    FeedbackWeights weights;
    const char* cue;
    double openness;
  };
  const FeedbackWeights none{};
  FeedbackWeights likesSwitches{};
  likesSwitches.onAppSwitch = 0.5f;  // 0.49, capped at 0.45: more than a meeting end's 0.42
  const Case cases[] = {
      {"nothing", {}, {}, {}, 0, none, "steady", 0.42},
      {"a meeting ended 15 s ago", 15'000, {}, {}, 0, none, "post_meeting", 0.42 + 0.42},
      {"a meeting ended 14 s ago", 14'000, {}, {}, 0, none, "steady", 0.42},
      {"a meeting ended 2 min ago", 120'000, {}, {}, 0, none, "post_meeting", 0.84},
      {"a meeting ended 2 min 1 ms ago", 120'001, {}, {}, 0, none, "steady", 0.42},
      {"a CPU gap 12 s ago", {}, 12'000, {}, 0, none, "cpu_gap", 0.42 + 0.34},
      {"a CPU gap 13 s ago", {}, 13'000, {}, 0, none, "steady", 0.42},
      {"a short pause", {}, {}, {}, 6'000, none, "micro_pause", 0.42 + 0.3},
      {"the pause became long", {}, {}, {}, 15'001, none, "steady", 0.42},
      {"no idle time", {}, {}, {}, std::nullopt, none, "steady", 0.42},
      {"a switch 8 s ago", {}, {}, 8'000, 0, none, "app_switch", 0.42 + 0.24},
      {"pause and switch: the pause weighs more", {}, {}, 1'000, 7'000, none, "micro_pause", 0.42 + 0.3 + 0.24},
      {"learned weights change the winner", 20'000, {}, 1'000, 0, likesSwitches, "app_switch", 1.0},
  };
  for (const Case& c : cases) {
    rt = HostRuntime{};
    rt.moment.lastLongMeetingEndAt = c.meetingEndedAgo ? std::optional(in.now - *c.meetingEndedAgo) : std::nullopt;
    rt.moment.lastCpuGapAt = c.cpuGapAgo ? std::optional(in.now - *c.cpuGapAgo) : std::nullopt;
    rt.moment.lastAppSwitchAt = c.switchAgo ? std::optional(in.now - *c.switchAgo) : std::nullopt;
    in.idleMs = c.idle;
    in.weights = c.weights;
    const MomentState& m = run();
    EXPECT_EQ(m.timingCue, c.cue) << c.what;
    EXPECT_NEAR(m.windowOpenness, c.openness, 1e-5) << c.what;
  }
}

TEST_F(ContextVector, OpennessFallsInCallsFullScreenMediaAndAfterSnoozes) {
  struct Case {
    const char* what;
    std::function<void(HostRuntime&, ContextVectorInputs&)> set;
    double openness;
  };
  const Case cases[] = {
      {"in a call", [](auto&, auto& in) { in.inCall = true; }, 0.0},
      {"full screen, but a pause",
       [](auto&, auto& in) {
         in.fullscreen = true;
         in.idleMs = 8'000;
       },
       -0.28 + 0.3},
      {"microphone on", [](auto& rt, auto&) { rt.contextSample.micInUse = true; }, 0.0},
      {"watching a video",
       [](auto& rt, auto&) {
         rt.contextSample.audioOutInUse = true;
         rt.contextSample.appCategory = AppCategory::media;
       },
       0.2},
      {"music while reading",
       [](auto& rt, auto&) {
         rt.contextSample.audioOutInUse = true;
         rt.contextSample.appCategory = AppCategory::read;
       },
       0.42},
      {"low power", [](auto& rt, auto&) { rt.contextSample.lowPower = true; }, 0.34},
      {"one snooze", [](auto&, auto& in) { in.recentSnoozes = 1; }, 0.30},
      {"many snoozes", [](auto&, auto& in) { in.recentSnoozes = 5; }, 0.12},
      {"deep in a chat, idle unknown",
       [](auto& rt, auto& in) {
         rt.moment.unbrokenMs = 8 * 60'000;
         rt.contextSample.appCategory = AppCategory::comm;
         in.idleMs = std::nullopt;
       },
       0.26},
      {"deep in a chat, just paused",
       [](auto& rt, auto& in) {
         rt.moment.unbrokenMs = 8 * 60'000;
         rt.contextSample.appCategory = AppCategory::comm;
         in.idleMs = 2'000;
       },
       0.42},
      {"a policy shift",
       [](auto&, auto& in) { in.policyBias = bias_until(in.now + 1, [](auto& b) { b.opennessShift = -0.1f; }); }, 0.32},
      {"an expired policy shift",
       [](auto&, auto& in) { in.policyBias = bias_until(in.now, [](auto& b) { b.opennessShift = -0.1f; }); }, 0.42},
  };
  const ContextVectorInputs base = in;
  for (const Case& c : cases) {
    rt = HostRuntime{};
    in = base;
    c.set(rt, in);
    EXPECT_NEAR(run().windowOpenness, c.openness, 1e-5) << c.what;
  }
}

TEST_F(ContextVector, EveningDriftAndRestHints) {
  struct Case {
    const char* what;
    int hour;
    bool afterSunset;
    TriState dark;
    std::size_t highDays;
    int activeMin;
    double drift;
    const char* hint;
  };
  const Case cases[] = {
      {"noon", 12, false, TriState::no, 0, 0, 0.0, "stretch"},
      {"21:00", 21, false, TriState::no, 0, 0, 0.1 + 0.35 / 3, "stretch"},
      {"22:00, light screen after sunset", 22, true, TriState::no, 0, 0, 0.2125 + 0.35 * 2 / 3 + 0.2, "eyes_dim"},
      {"22:00, dark screen after sunset", 22, true, TriState::yes, 0, 0, 0.2125 + 0.35 * 2 / 3 + 0.07, "eyes_dim"},
      {"03:00 after three long days", 3, true, TriState::no, 3, 0, 0.2125 + 0.2 + 0.2, "eyes_dim"},
      {"a long stretch at noon", 12, false, TriState::no, 0, 65, 0.0, "stretch"},
      {"a long stretch at 23:00 after long days", 23, true, TriState::no, 3, 65, 0.2125 + 0.35 + 0.2 + 0.2, "eyes_dim"},
  };
  for (const Case& c : cases) {
    rt = HostRuntime{};
    rt.contextSample.dark = c.dark;
    rt.moment.activeSinceAwayMs = c.activeMin * 60'000;
    in.now = at(2026, 3, 4, c.hour, 0);
    in.afterSunset = c.afterSunset;
    in.highDays = c.highDays;
    const MomentState& m = run();
    EXPECT_NEAR(m.rhythmDrift, c.drift, 1e-5) << c.what;
    EXPECT_EQ(m.restHint, c.hint) << c.what;
    EXPECT_EQ(rt.afterSunset, c.afterSunset);
  }
}

TEST_F(ContextVector, RestHintRules) {
  struct Case {
    const char* what;
    std::function<void(HostRuntime&, ContextVectorInputs&)> set;
    const char* hint;
    bool mobile;
  };
  auto heavyThinking = [](HostRuntime& rt, ContextVectorInputs& in) {
    rt.contextSample.appCategory = AppCategory::create;
    rt.moment.unbrokenMs = 60 * 60'000;
    rt.moment.appSwitchTimes = std::deque<std::int64_t>(20, in.now);
    in.inCall = true;
    in.meters = {0, 100, 100};
  };
  const Case cases[] = {
      {"on a laptop's battery",
       [](auto& rt, auto&) {
         rt.contextSample.onBattery = TriState::yes;
         rt.contextSample.builtinOnly = TriState::yes;
       },
       "seated_micro", true},
      {"on battery, display kind unknown", [](auto& rt, auto&) { rt.contextSample.onBattery = TriState::yes; },
       "seated_micro", true},
      {"on battery with an external monitor",
       [](auto& rt, auto&) {
         rt.contextSample.onBattery = TriState::yes;
         rt.contextSample.builtinOnly = TriState::no;
       },
       "stretch", false},
      {"heavy thinking", heavyThinking, "breathe", false},
      {"tired eyes",
       [](auto& rt, auto& in) {
         rt.moment.microPauseTimes.clear();
         in.meters = {100, 0, 100};
         rt.contextSample.builtinOnly = TriState::yes;
         rt.moment.unbrokenMs = 60 * 60'000;
       },
       "eyes_dim", false},
      {"the policy prefers seated breaks",
       [](auto&, auto& in) {
         in.policyBias = bias_until(in.now + 60'000, [](auto& b) { b.preferSeatedMicro = true; });
       },
       "seated_micro", false},
      {"the policy prefers gentle rest",
       [](auto&, auto& in) {
         in.policyBias = bias_until(in.now + 60'000, [](auto& b) {
           b.cognitiveBias = 0.5f;
           b.preferGentleRest = true;
         });
       },
       "breathe", false},
  };
  const ContextVectorInputs base = in;
  for (const Case& c : cases) {
    rt = HostRuntime{};
    in = base;
    c.set(rt, in);
    EXPECT_EQ(run().restHint, c.hint) << c.what;
    EXPECT_EQ(rt.mobile, c.mobile) << c.what;
  }
}

TEST_F(ContextVector, AnExpiredPolicyBiasChangesNothing) {
  rt.contextSample.appCategory = AppCategory::read;
  rt.moment.unbrokenMs = 20 * 60'000;
  update_context_vector(rt, in);
  const MomentState without = rt.moment;
  in.policyBias = bias_until(in.now - 1, [](auto& b) {
    b.visualBias = b.cognitiveBias = b.bodyBias = b.opennessShift = 0.3f;
    b.preferSeatedMicro = b.preferGentleRest = true;
  });
  update_context_vector(rt, in);
  EXPECT_EQ(rt.moment.visualLoad, without.visualLoad);
  EXPECT_EQ(rt.moment.cognitiveLoad, without.cognitiveLoad);
  EXPECT_EQ(rt.moment.bodyLoad, without.bodyLoad);
  EXPECT_EQ(rt.moment.windowOpenness, without.windowOpenness);
  EXPECT_EQ(rt.moment.restHint, without.restHint);
}

}  // namespace
}  // namespace tide
