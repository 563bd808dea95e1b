#include "host/tick/presence.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

using S = ActivityState;
constexpr std::optional<std::int64_t> kFailed = std::nullopt;

TEST(Presence, ClassificationByIdleTimeLockAndSleep) {
  struct Case {
    std::optional<std::int64_t> idle;
    bool asleep;
    bool locked;
    S expected;
  };
  const Case cases[] = {
      {kFailed, false, false, S::unknown}, {kFailed, true, true, S::unknown},   {0, false, false, S::active},
      {179'999, false, false, S::active},  {180'000, false, false, S::idle},    {299'999, false, false, S::idle},
      {300'000, false, false, S::away},    {0, false, true, S::locked},         {400'000, false, true, S::locked},
      {0, true, true, S::sleeping},        {400'000, true, false, S::sleeping},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classify_presence(c.idle, c.asleep, c.locked), c.expected)
        << c.idle.value_or(-1) << " asleep " << c.asleep << " locked " << c.locked;
}

TEST(Presence, IdleAndAwayWaitFiveSecondsEverythingElseIsAtOnce) {
  struct Step {
    std::int64_t now;
    std::optional<std::int64_t> idle;
    bool locked;
    S adopted;
    std::optional<S> pending;
  };
  const Step steps[] = {
      {1'000, 0, false, S::active, std::nullopt},      // unknown -> active at once
      {2'000, 180'000, false, S::active, S::idle},     // idle seen, not yet adopted
      {6'999, 184'999, false, S::active, S::idle},     // 4,999 ms held
      {7'000, 185'000, false, S::idle, std::nullopt},  // 5,000 ms held
      {8'000, 300'000, false, S::idle, S::away},
      {9'000, 0, false, S::active, std::nullopt},          // input: back at once
      {10'000, 0, true, S::locked, std::nullopt},          // lock: at once
      {11'000, kFailed, false, S::unknown, std::nullopt},  // no idle time: unknown at once
      {12'000, 200'000, false, S::unknown, S::idle},
      {13'000, 310'000, false, S::unknown, S::away},  // a different pending state starts over
      {17'999, 314'999, false, S::unknown, S::away},
      {18'000, 315'000, false, S::away, std::nullopt},
      {19'000, 316'000, false, S::away, std::nullopt},  // same state: nothing pending
  };
  PresenceTracker p;
  for (const Step& s : steps) {
    EXPECT_EQ(presence_probe(p, s.now, {s.idle, s.locked}), s.adopted) << "at " << s.now;
    EXPECT_EQ(p.state, s.adopted);
    EXPECT_EQ(p.pendingState, s.pending) << "at " << s.now;
    EXPECT_EQ(p.idleMs, s.idle);
    EXPECT_EQ(p.idleValid, s.idle.has_value());
    EXPECT_EQ(p.lastProbeAt, s.now);
  }
  EXPECT_EQ(p.probeCount, std::size(steps));
  EXPECT_FALSE(p.gap.has_value());
}

TEST(Presence, SleepGapMakesSleepingUntilInput) {
  const std::int64_t t0 = 1'700'000'000'000;
  PresenceTracker p;
  // The first probe has nothing to compare with.
  presence_probe(p, t0, {0, false});
  EXPECT_FALSE(p.gap.has_value());

  // 90 s between probes is a slow tick, not sleep.
  presence_probe(p, t0 + 90'000, {0, false});
  EXPECT_FALSE(p.gap.has_value());
  EXPECT_FALSE(p.asleep);

  const std::int64_t woke = t0 + 90'000 + 90'001;
  EXPECT_EQ(presence_probe(p, woke, {400'000, false}), S::sleeping);
  ASSERT_TRUE(p.gap.has_value());
  EXPECT_EQ(p.gap->from, t0 + 90'000);
  EXPECT_EQ(p.gap->to, woke);
  EXPECT_TRUE(p.asleep);
  p.gap.reset();  // the tick takes it

  struct Step {
    std::optional<std::int64_t> idle;
    bool locked;
    S adopted;
  };
  const Step afterWaking[] = {
      {400'000, false, S::sleeping},  // not away: the machine was asleep
      {kFailed, false, S::unknown},   // no idle time: unknown, but still asleep
      {5'000, true, S::sleeping},     // sleeping wins over the lock
      {4'999, false, S::active},      // input: awake
      {400'000, false, S::active},    // now an ordinary absence, debounced
  };
  std::int64_t now = woke;
  for (const Step& s : afterWaking) {
    now += 1'000;
    EXPECT_EQ(presence_probe(p, now, {s.idle, s.locked}), s.adopted) << "idle " << s.idle.value_or(-1);
    EXPECT_FALSE(p.gap.has_value());
  }
  EXPECT_FALSE(p.asleep);
  EXPECT_EQ(p.pendingState, S::away);
}

TEST(Presence, InputInTheWakingTickEndsSleepAtOnce) {
  PresenceTracker p;
  presence_probe(p, 1'000, {0, false});
  EXPECT_EQ(presence_probe(p, 1'000 + 3'600'000, {1'200, false}), S::active);
  EXPECT_TRUE(p.gap.has_value()) << "the gap is still handed to the tick";
  EXPECT_FALSE(p.asleep);
}

TEST(Presence, DetectionOffForgetsEverything) {
  PresenceTracker p;
  presence_probe(p, 1'000, {0, false});
  presence_probe(p, 2'000, {200'000, false});
  presence_probe(p, 500'000, {200'000, false});
  ASSERT_TRUE(p.gap.has_value());
  ASSERT_TRUE(p.pendingState.has_value() || p.asleep);

  presence_detection_off(p, 600'000);
  EXPECT_EQ(p.state, S::unknown);
  EXPECT_FALSE(p.pendingState.has_value());
  EXPECT_EQ(p.pendingSince, 0);
  EXPECT_FALSE(p.asleep);
  EXPECT_FALSE(p.idleMs.has_value());
  EXPECT_FALSE(p.gap.has_value());
  EXPECT_EQ(p.lastProbeAt, 600'000);

  // Switched back on a second later: no gap, active at once.
  EXPECT_EQ(presence_probe(p, 601'000, {0, false}), S::active);
  EXPECT_FALSE(p.gap.has_value());
}

}  // namespace
}  // namespace tide
