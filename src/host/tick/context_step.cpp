#include "host/tick/context_step.h"

#include <algorithm>

#include "core/care.h"
#include "core/context.h"
#include "core/saturating.h"
#include "core/schedule.h"

namespace tide {

bool context_step(HostRuntime& rt, StoreData& doc, const ContextStepInputs& in) {
  // A. The sample changes only on sample ticks; a switch is seen only there.
  const bool switched = in.readings ? take_context_sample(rt, *in.readings) : false;

  // B. Daylight at home.
  const std::optional<double> lat = doc.travel.home ? std::optional<double>(doc.travel.home->lat) : std::nullopt;
  const bool afterSunset = is_after_sunset(lat, in.now);

  // C. Inputs of the vector.
  const ContextBaseline baseline = build_context_baseline(doc.context.slots, std::nullopt);
  const auto snoozes = std::ranges::count_if(doc.ai.promptOutcomes, [&](const PromptOutcome& o) {
    return o.action == "snoozed" && sat_sub(in.now, o.at) <= 3'600'000;
  });
  const bool meetingFlag = doc.runtime.meeting || doc.runtime.autoMeeting;
  const std::optional<std::int64_t> idle = rt.presence.idleValid ? rt.presence.idleMs : std::nullopt;

  // D. Trackers.
  const MomentEvents events =
      update_moment_trackers(rt.moment, rt.contextSample, {in.now, in.w, in.state, idle, switched, meetingFlag});

  // E. Slot statistics of the logical day and slot of now.
  bool changed = false;
  if (auto credit = take_slot_credit(rt.moment, rt.contextSample, in.w, in.state, switched, afterSunset, events)) {
    const std::uint8_t cutoff = std::min<std::uint8_t>(doc.settings.work.dayCutoffHour, 6);
    ContextSlotAggregate& slot =
        get_or_push_context_slot(doc.context.slots, logical_day_key(in.now, cutoff), day_slot_for_ms(in.now));
    apply_slot_credit(slot, *credit);
    changed = true;
  }

  // F. The live vector, timing cue and rest hint.
  ContextVectorInputs v;
  v.now = in.now;
  v.idleMs = idle;
  v.inCall = events.inCall;
  v.fullscreen = rt.fullscreen;
  v.afterSunset = afterSunset;
  v.meters = {care_meter_percent(doc.care.items, CareType::water), care_meter_percent(doc.care.items, CareType::eyes),
              care_meter_percent(doc.care.items, CareType::movement)};
  v.medianUnbrokenMin = baseline.medianUnbrokenMin;
  v.normalSwitchPer10m = baseline.normalSwitchPer10m;
  v.recentSnoozes = static_cast<std::uint32_t>(snoozes);
  v.highDays = doc.rhythm.highDays.size();
  v.weights = doc.context.weights;
  v.policyBias = doc.context.policyBias;
  update_context_vector(rt, v);
  return changed;
}

}  // namespace tide
