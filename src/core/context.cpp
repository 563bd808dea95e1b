#include "core/context.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/schedule.h"

namespace tide {
namespace {

using nlohmann::json;

// Halves away from zero; a value that is not finite is written as null.
json rounded(double v, int decimals) {
  if (!std::isfinite(v)) return nullptr;
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(v * scale) / scale;
  if (decimals == 0) return static_cast<int64_t>(r);
  return r;
}

std::string_view slot_label(std::string_view slot) {
  if (slot == "morning") return "上午";
  if (slot == "noon") return "午间";
  if (slot == "afternoon") return "下午";
  if (slot == "evening") return "傍晚";
  return "夜里";
}

}  // namespace

ContextSlotAggregate& get_or_push_context_slot(std::vector<ContextSlotAggregate>& slots, std::string_view date,
                                               std::string_view slot) {
  for (auto& s : slots) {
    if (s.date == date && s.slot == slot) return s;
  }
  ContextSlotAggregate fresh;
  fresh.date = std::string(date);
  fresh.slot = std::string(slot);
  slots.push_back(std::move(fresh));
  if (slots.size() > kMaxContextSlots) {
    slots.erase(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(slots.size() - kMaxContextSlots));
  }
  return slots.back();
}

float blend_median(float w, std::vector<float> samples, float fallback) {
  if (samples.empty()) return fallback;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const float median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0f;
  return median * w + fallback * (1.0f - w);
}

ContextBaseline build_context_baseline(const std::vector<ContextSlotAggregate>& slots,
                                       std::optional<uint8_t> typical_offwork_hour) {
  std::set<std::string> dates;
  std::vector<float> active, unbroken, switches;
  for (const auto& s : slots) {
    if (s.activeSec < 120) continue;
    dates.insert(s.date);
    const float active_min = static_cast<float>(s.activeSec) / 60.0f;
    active.push_back(active_min);
    if (s.maxUnbrokenSec >= 180) {
      unbroken.push_back(static_cast<float>(s.maxUnbrokenSec) / 60.0f);
    }
    if (active_min >= 10.0f) {
      switches.push_back(static_cast<float>(s.appSwitches) / (active_min / 10.0f));
    }
  }
  ContextBaseline b;
  b.sampleDays = static_cast<uint32_t>(dates.size());
  const float w = std::min(1.0f, static_cast<float>(b.sampleDays) / 7.0f);
  float avg = 60.0f;
  if (!active.empty()) {
    float sum = 0.0f;
    for (float a : active) sum += a;
    avg = (sum / static_cast<float>(active.size())) * w + 60.0f * (1.0f - w);
  }
  b.avgSlotActiveMin = std::clamp(avg, 20.0f, 180.0f);
  b.medianUnbrokenMin = std::clamp(blend_median(w, std::move(unbroken), 35.0f), 15.0f, 90.0f);
  b.normalSwitchPer10m = std::clamp(blend_median(w, std::move(switches), 6.0f), 2.0f, 30.0f);
  b.typicalOffworkHour = typical_offwork_hour;
  return b;
}

json build_context_matrix(const ContextState& state, const ContextBaseline& baseline,
                          const std::optional<LiveContextVector>& live, int64_t now_ms, uint8_t cutoff_hour) {
  json out = json::object();
  out["baseline"] = {
      {"sampleDays", baseline.sampleDays},
      {"typicalOffworkHour", baseline.typicalOffworkHour ? json(*baseline.typicalOffworkHour) : json(nullptr)},
      {"medianUnbrokenMin", rounded(baseline.medianUnbrokenMin, 0)},
      {"normalSwitchPer10m", rounded(baseline.normalSwitchPer10m, 1)},
  };

  const std::string today = logical_day_key(now_ms, cutoff_hour);
  json today_slots = json::array();
  for (const auto& s : state.slots) {
    if (s.date != today || s.activeSec < 60) continue;
    const double a = s.activeSec;
    const double active_min = a / 60.0;
    const double rate = active_min >= 5.0 ? s.appSwitches / (active_min / 10.0) : 0.0;
    const double vs = baseline.normalSwitchPer10m > 0.5f ? rate / baseline.normalSwitchPer10m : 1.0;
    json slot = {
        {"slot", slot_label(s.slot)},
        {"activeMin", rounded(active_min, 0)},
        {"maxUnbrokenMin", rounded(s.maxUnbrokenSec / 60.0, 0)},
        {"microPauses", s.microPauseCount},
        {"buckets",
         {{"create", rounded(s.bucketCreateSec / a, 2)},
          {"read", rounded(s.bucketReadSec / a, 2)},
          {"comm", rounded(s.bucketCommSec / a, 2)},
          {"media", rounded(s.bucketMediaSec / a, 2)}}},
        {"switchVsBaseline", rounded(vs, 1)},
        {"media",
         {{"micMin", rounded(s.micSec / 60.0, 0)},
          {"camMin", rounded(s.camSec / 60.0, 0)},
          {"audioOutMin", rounded(s.audioOutSec / 60.0, 0)},
          {"meetingMin", rounded(s.meetingSec / 60.0, 0)}}},
        {"longMeetings", s.longMeetings},
        {"env",
         {{"batteryRatio", rounded(s.batterySec / a, 2)},
          {"builtinOnlyRatio", rounded(s.builtinOnlySec / a, 2)},
          {"lightAfterSunsetMin",
           s.afterSunsetSec == 0 ? json(0) : rounded(std::min(s.afterSunsetSec, s.lightModeSec) / 60.0, 0)}}},
        {"cpuIdleGaps", s.cpuIdleGaps},
        {"care", {{"confirmed", s.careConfirmed}, {"snoozed", s.careSnoozed}}},
    };
    today_slots.push_back(std::move(slot));
  }
  out["todaySlots"] = std::move(today_slots);

  uint64_t long_meetings = 0, cpu_gaps = 0;
  uint32_t late_nights = 0, mobile_days = 0, deep_focus_days = 0;
  for (int i = 0; i < 7; ++i) {
    const std::string key = logical_day_key(now_ms - i * kMsPerDay, cutoff_hour);
    bool any = false, deep = false;
    uint64_t day_active = 0, battery = 0, night = 0;
    for (const auto& s : state.slots) {
      if (s.date != key) continue;
      any = true;
      day_active += s.activeSec;
      battery += s.batterySec;
      if (s.slot == "night") night += s.activeSec;
      long_meetings += s.longMeetings;
      cpu_gaps += s.cpuIdleGaps;
      if (s.maxUnbrokenSec >= 3000) deep = true;
    }
    if (!any) continue;
    if (night >= 1200) ++late_nights;
    if (day_active >= 1200 && 2 * battery >= day_active) ++mobile_days;
    if (deep) ++deep_focus_days;
  }
  out["weekTexture"] = {
      {"longMeetings", long_meetings},    {"lateNightDays", late_nights}, {"mobileWorkDays", mobile_days},
      {"deepFocusDays", deep_focus_days}, {"cpuIdleGaps", cpu_gaps},
  };
  out["feedbackSamples"] = state.weights.samples;
  if (live) {
    out["liveVector"] = {
        {"visualLoad", rounded(live->visualLoad, 2)},   {"cognitiveLoad", rounded(live->cognitiveLoad, 2)},
        {"bodyLoad", rounded(live->bodyLoad, 2)},       {"windowOpenness", rounded(live->windowOpenness, 2)},
        {"rhythmDrift", rounded(live->rhythmDrift, 2)},
    };
  }
  return out;
}

}  // namespace tide
