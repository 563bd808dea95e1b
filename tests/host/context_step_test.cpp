#include "host/tick/context_step.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/schedule.h"

namespace tide {
namespace {

using S = ActivityState;

class ContextStep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    doc_ = default_store_data(kStart);
  }
  void TearDown() override {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // One tick a second later, reading the probes every fourth tick.
  bool tick(S state, const ContextReadings& readings, std::int64_t w = 1'000) {
    now_ += w;
    ++ticks_;
    ContextStepInputs in{now_, w, state, ticks_ % 4 == 0 ? &readings : nullptr};
    return context_step(rt_, doc_, in);
  }
  const ContextSlotAggregate* slot_now() const {
    for (const auto& s : doc_.context.slots)
      if (s.date == logical_day_key(now_, 0) && s.slot == day_slot_for_ms(now_)) return &s;
    return nullptr;
  }

  // 2026-03-04 10:00 in Shanghai.
  static constexpr std::int64_t kStart = 1'772'589'600'000;
  std::int64_t now_ = kStart;
  std::uint64_t ticks_ = 0;
  HostRuntime rt_;
  StoreData doc_;
  std::optional<std::string> saved_;
};

TEST_F(ContextStep, TheFirstSampleArrivesOnTheFourthTick) {
  ContextReadings r;
  r.frontApp = "Code";
  r.onBattery = TriState::yes;
  r.displays = DisplaySummary{1, TriState::yes};
  rt_.presence.idleValid = true;
  rt_.presence.idleMs = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(tick(S::active, r));
    EXPECT_EQ(rt_.contextSample.appCategory, AppCategory::other);
    EXPECT_EQ(rt_.contextSample.onBattery, TriState::unknown);
  }
  tick(S::active, r);
  EXPECT_EQ(rt_.contextSample.appCategory, AppCategory::create);
  EXPECT_TRUE(rt_.mobile);
  const ContextSlotAggregate* slot = slot_now();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->activeSec, 4u);
  EXPECT_EQ(slot->bucketOtherSec, 3u);
  EXPECT_EQ(slot->bucketCreateSec, 1u);
  EXPECT_EQ(slot->batterySec, 1u);
  EXPECT_EQ(slot->appSwitches, 0u) << "the first application seen is no switch";
}

TEST_F(ContextStep, SwitchesVideoCallsAndAwayTime) {
  ContextReadings editor;
  editor.frontApp = "Code";
  ContextReadings call = editor;
  call.frontApp = "zoom";
  call.camInUse = true;
  call.micInUse = true;
  rt_.presence.idleValid = true;
  rt_.presence.idleMs = 0;
  for (int i = 0; i < 4; ++i) tick(S::active, editor);
  // A two-hour call: one switch when it is seen, then call seconds.
  for (int i = 0; i < 7'200; ++i) tick(S::active, call);
  for (int i = 0; i < 4; ++i) tick(S::active, editor);
  std::uint32_t switches = 0, meetingSec = 0, longMeetings = 0, camSec = 0;
  for (const auto& s : doc_.context.slots) {
    switches += s.appSwitches;
    meetingSec += s.meetingSec;
    longMeetings += s.longMeetings;
    camSec += s.camSec;
  }
  EXPECT_EQ(switches, 2u);
  EXPECT_EQ(longMeetings, 1u);
  EXPECT_GE(meetingSec, 7'190u);
  EXPECT_LE(meetingSec, 7'204u);
  EXPECT_EQ(camSec, meetingSec);

  // Away: nothing is written and the document does not change.
  const auto before = doc_.context.slots;
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(tick(S::away, editor));
  EXPECT_EQ(doc_.context.slots, before);
  EXPECT_EQ(rt_.moment.unbrokenMs, 0);
}

}  // namespace
}  // namespace tide
