#pragma once
// The working context from the desktop's signals: the every-fourth-tick
// sample, daylight, the break-moment trackers, the per-slot credit and the
// live context vector with its timing cue and rest hint. Each step is a plain
// function over the runtime records; the tick calls them in order (sample,
// daylight, trackers, slot credit, vector) under its locks, after reading the
// probes before taking them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/runtime.h"
#include "platform/probes.h"
#include "store/context_records.h"

namespace tide {

// The category of an application by its identity (any letter case).
AppCategory app_category_for(std::string_view identity);

// The probes a context sample needs, read before the tick takes its locks
// (they may wait on the X server, D-Bus or the sound server).
struct ContextReadings {
  std::optional<CpuTicks> cpu;
  std::optional<std::string> frontApp;
  TriState onBattery = TriState::unknown;
  bool lowPower = false;
  DisplaySummary displays = kUnknownDisplays;
  bool micInUse = false;
  bool camInUse = false;
  bool audioOutInUse = false;
  bool dark = false;
};
ContextReadings read_context_probes(Probes& probes);

// Replaces `rt.contextSample` from the readings and keeps the CPU counts and
// the front application's hash. Returns whether the front application
// switched since the last sample that had one.
bool take_context_sample(HostRuntime& rt, const ContextReadings& readings);

// Whether the local time of `now` is after sunset or before sunrise at the
// home latitude (32 degrees without a home).
bool is_after_sunset(std::optional<double> home_lat, std::int64_t now);

// What happened to the trackers this tick.
struct MomentEvents {
  bool microPause = false;
  bool cpuGap = false;
  bool longMeetingEnd = false;
  bool inCall = false;
};

struct TrackerInputs {
  std::int64_t now = 0;
  std::int64_t w = 0;                            // the tick's elapsed time, 0..60,000
  ActivityState state = ActivityState::unknown;  // adopted this tick
  std::optional<std::int64_t> idleMs;            // none when the idle read failed
  bool switched = false;                         // from take_context_sample, on sample ticks
  bool meetingFlag = false;                      // runtime.meeting or runtime.autoMeeting
};
MomentEvents update_moment_trackers(MomentState& moment, const ContextSample& sample, const TrackerInputs& in);

// Seconds and events to add to the context slot of now. `activity` false
// means only a long-meeting end is counted.
struct SlotCredit {
  bool activity = true;
  std::uint32_t seconds = 0;
  std::uint32_t unbrokenSec = 0;
  AppCategory category = AppCategory::other;
  bool microPause = false;
  bool appSwitch = false;
  bool longMeetingEnd = false;
  bool cpuGap = false;
  bool inCall = false;
  bool mic = false;
  bool cam = false;
  bool audioOut = false;
  bool battery = false;
  bool builtinOnly = false;
  TriState dark = TriState::unknown;
  bool afterSunset = false;
};
// Moves the active time of this tick into `moment.sliceMs` and takes whole
// seconds out when they are due. None when nothing is to be written (the
// slot is then left alone).
std::optional<SlotCredit> take_slot_credit(MomentState& moment, const ContextSample& sample, std::int64_t w,
                                           ActivityState state, bool switched, bool after_sunset,
                                           const MomentEvents& events);
// Adds a credit to a slot; every counter stops at its largest value.
void apply_slot_credit(ContextSlotAggregate& slot, const SlotCredit& credit);

struct ContextVectorInputs {
  std::int64_t now = 0;
  std::optional<std::int64_t> idleMs;  // none when the idle read failed
  bool inCall = false;
  bool fullscreen = false;  // runtime.fullscreen
  bool afterSunset = false;
  std::array<double, 3> meters{100, 100, 100};  // care meter of water, eyes, movement
  float medianUnbrokenMin = 35.0f;              // from the context baseline
  float normalSwitchPer10m = 6.0f;
  std::uint32_t recentSnoozes = 0;  // prompts snoozed in the last hour
  std::size_t highDays = 0;         // rhythm.highDays entries
  FeedbackWeights weights;
  std::optional<ContextPolicyBias> policyBias;
};
// Computes the five loads, the timing cue and the rest hint into `moment`,
// and sets `rt.mobile` and `rt.afterSunset`.
void update_context_vector(HostRuntime& rt, const ContextVectorInputs& in);

}  // namespace tide
