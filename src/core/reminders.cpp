#include "core/reminders.h"

#include "core/list_ops.h"

#include <algorithm>
#include <limits>

#include "core/care.h"
#include "core/context.h"
#include "core/schedule.h"
#include "core/saturating.h"

namespace tide {
namespace {

void add_once(std::vector<std::string>& kinds, std::string_view k) {
  if (!contains(kinds, std::string(k))) kinds.emplace_back(k);
}

template <typename U>
void saturating_inc(U& v) {
  if (v < std::numeric_limits<U>::max()) ++v;
}

float* weight_for_cue(FeedbackWeights& w, std::string_view cue) {
  if (cue == "app_switch") return &w.onAppSwitch;
  if (cue == "micro_pause") return &w.onMicroPause;
  if (cue == "post_meeting") return &w.onPostMeeting;
  if (cue == "cpu_gap") return &w.onCpuGap;
  return nullptr;
}

void move_weight(float& weight, float m) { weight = std::clamp(weight + m, -0.35f, 0.35f); }

}  // namespace

bool prompt_kind_before(const CareItems& items, CareType a, CareType b) {
  auto key = [&](CareType t) -> int64_t {
    const auto it = items.find(t);
    if (it == items.end()) return 0;
    return it->second.lastConfirmedAt.value_or(it->second.startedAt);
  };
  return key(a) < key(b);
}

DuePromptResult choose_due_prompt(const CareItems& items_before, const CareState& care_after,
                                  const RuntimeState& runtime, int64_t now_ms, bool prompting_allowed,
                                  bool guide_running, bool hold_back) {
  DuePromptResult out{care_after.items, runtime, std::nullopt};
  std::vector<std::string> kinds;
  std::vector<CareType> crossed;
  for (CareType t : kCareTypes) {
    auto it = out.items.find(t);
    if (it == out.items.end() || !it->second.enabled) continue;
    CareItemState& item = it->second;
    const bool l0 = item.lowNotified;
    const double p = care_meter_percent(items_before, t);
    const double n = care_meter_percent_of(item.intervalMin, item.elapsedMs);
    if (p > kMeterLow && n <= kMeterLow && !l0) {
      item.lowNotified = true;
      if (!contains(crossed, t)) crossed.push_back(t);
      add_once(kinds, "low");
    }
    if (p > kMeterDue && n <= kMeterDue && !item.dueNotified) {
      item.dueNotified = true;
      if (!l0) {
        item.lowNotified = true;
        if (!contains(crossed, t)) crossed.push_back(t);
        add_once(kinds, "due");
      }
    }
  }
  RuntimeState& rt = out.runtime;
  for (CareType t : crossed) {
    if (!contains(rt.pendingTypes, t)) rt.pendingTypes.push_back(t);
  }

  const bool open = prompting_allowed && !rt.paused && !rt.meeting && !rt.autoMeeting &&
                    !(rt.muteUntil && now_ms < *rt.muteUntil) && !guide_running && !hold_back &&
                    !(rt.snoozeUntil && now_ms < *rt.snoozeUntil) && !rt.pendingTypes.empty() &&
                    !(rt.lastProactiveAt && sat_sub(now_ms, *rt.lastProactiveAt) < kPromptSpacingMs);
  if (!open) return out;

  CareState after = care_after;
  after.items = out.items;
  std::vector<CareType> types;
  for (CareType t : enabled_care_types(after)) {
    if (care_meter_percent(after.items, t) <= kMeterLow) types.push_back(t);
  }
  if (types.empty()) {
    for (CareType t : rt.pendingTypes) {
      auto it = after.items.find(t);
      if (it != after.items.end() && it->second.enabled && !contains(types, t)) {
        types.push_back(t);
      }
    }
  }
  if (types.empty()) {
    rt.pendingTypes.clear();
    return out;
  }
  for (CareType t : types) {
    CareItemState& item = out.items[t];
    item.lowNotified = true;
    if (care_meter_percent_of(item.intervalMin, item.elapsedMs) <= kMeterDue) {
      item.dueNotified = true;
    }
  }

  CarePrompt prompt;
  if (auto rec = most_due_care_type(after)) {
    prompt.recommended = *rec;
  } else {
    std::vector<CareType> sorted = types;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](CareType a, CareType b) { return prompt_kind_before(after.items, a, b); });
    prompt.recommended = sorted.front();
  }
  prompt.id = "prompt_" + std::to_string(now_ms);
  prompt.kinds = std::move(kinds);
  prompt.types = std::move(types);
  prompt.at = now_ms;
  prompt.timingCue = "steady";
  out.prompt = std::move(prompt);
  rt.pendingTypes.clear();
  rt.lastProactiveAt = now_ms;
  return out;
}

std::string_view care_short_name(CareType t) {
  switch (t) {
    case CareType::water:
      return "喝水";
    case CareType::eyes:
      return "远眺";
    case CareType::movement:
      return "活动";
  }
  return "";
}

std::string due_prompt_notification_body(const CarePrompt& prompt) {
  if (prompt.message) return *prompt.message;
  if (prompt.types.empty()) return "来给自己留一点空档吧";
  std::string names;
  for (std::size_t i = 0; i < prompt.types.size(); ++i) {
    if (i > 0) names += "、";
    names += care_short_name(prompt.types[i]);
  }
  return names + " · 来补充一点吧";
}

void notify_due_prompt(bool enabled, Notifier& notifier, const CarePrompt& prompt) {
  if (!enabled) return;
  (void)notifier.show(kNotificationTitle, due_prompt_notification_body(prompt));
}

void record_prompt_outcome(StoreData& doc, const std::optional<CarePrompt>& pending, std::string_view action,
                           int64_t now_ms, bool mobile, bool after_sunset) {
  if (!pending) return;
  PromptOutcome outcome;
  outcome.at = now_ms;
  outcome.careType = pending->types.empty() ? pending->recommended : pending->types.front();
  const auto lt = local_from_ms(now_ms);
  outcome.hour = static_cast<uint8_t>(lt ? lt->hour : 9);
  outcome.action = std::string(action);
  outcome.timingCue = pending->timingCue;
  outcome.mobile = mobile;
  outcome.afterSunset = after_sunset;
  auto& outcomes = doc.ai.promptOutcomes;
  outcomes.push_back(std::move(outcome));
  if (outcomes.size() > kMaxPromptOutcomes) {
    outcomes.erase(outcomes.begin(),
                   outcomes.begin() + static_cast<std::ptrdiff_t>(outcomes.size() - kMaxPromptOutcomes));
  }

  const auto& privacy = doc.settings.privacy;
  if (!privacy.detectionEnabled || !privacy.contextSignalsEnabled) return;

  float m = 0.0f;
  if (action == "confirmed") {
    m = 1.0f;
  } else if (action == "dismissed") {
    m = -0.5f;
  } else if (action == "snoozed") {
    m = -0.8f;
  } else if (action == "muted") {
    m = -1.0f;
  } else {
    return;
  }
  FeedbackWeights& w = doc.context.weights;
  m *= std::max(0.08f / (static_cast<float>(w.samples) * 0.03f + 1.0f), 0.025f);
  if (float* target = weight_for_cue(w, pending->timingCue.value_or("steady"))) {
    move_weight(*target, m);
  }
  const CareType care = *doc.ai.promptOutcomes.back().careType;
  if (mobile && care == CareType::movement) {
    move_weight(w.mobileMovementBias, m);
  } else if (after_sunset && care == CareType::eyes) {
    move_weight(w.eveningEyesBias, m);
  }
  saturating_inc(w.samples);

  const uint8_t cutoff = capped_cutoff(doc.settings.work.dayCutoffHour);
  ContextSlotAggregate& slot =
      get_or_push_context_slot(doc.context.slots, logical_day_key(now_ms, cutoff), day_slot_for_ms(now_ms));
  if (action == "confirmed") {
    saturating_inc(slot.careConfirmed);
  } else if (action == "snoozed") {
    saturating_inc(slot.careSnoozed);
  } else {
    saturating_inc(slot.careDismissed);
  }
}

RolloverResult handle_gap_and_rollover(StoreData& doc, int64_t now_ms, std::optional<int64_t> prev_ms,
                                       ActivityState gap_state) {
  RolloverResult result;
  RuntimeState& rt = doc.runtime;
  auto& segments = doc.segments;

  std::optional<int64_t> prev;
  if (prev_ms) {
    prev = std::min(*prev_ms, now_ms);
  } else {
    auto consider = [&](std::optional<int64_t> t) {
      if (t && *t <= now_ms && (!prev || *t > *prev)) prev = t;
    };
    consider(rt.lastCountedAt);
    consider(rt.lastProactiveAt);
    if (!segments.empty()) {
      const auto& last = segments.back();
      consider(last.end ? *last.end : last.start);
    }
  }

  if (!segments.empty() && !segments.back().end) {
    ActivitySegment& last = segments.back();
    // Never before its start; a start after now (clock set back) closes it
    // at its start.
    last.end = std::max(last.start, std::min(prev.value_or(now_ms), now_ms));
    result.changed = true;
  }

  if (prev) {
    int64_t g = segments.empty() ? *prev : *segments.back().end;
    g = std::clamp<int64_t>(g, 0, std::max<int64_t>(now_ms, 0));
    if (sat_sub(now_ms, g) > 90'000) {
      ActivitySegment gap;
      gap.id = "seg_gap_" + std::to_string(g);
      gap.start = g;
      gap.end = now_ms;
      gap.state = gap_state;
      segments.push_back(std::move(gap));
      if (segments.size() > kMaxSegments) {
        segments.erase(segments.begin(),
                       segments.begin() + static_cast<std::ptrdiff_t>(segments.size() - kMaxSegments));
      }
      result.changed = true;
    }
  }

  const uint8_t cutoff = capped_cutoff(doc.settings.work.dayCutoffHour);
  const std::string today = logical_day_key(now_ms, cutoff);
  result.dayChanged = prev && logical_day_key(*prev, cutoff) != today;

  if (!rt.pendingTypes.empty()) {
    rt.pendingTypes.clear();
    result.changed = true;
  }

  if (result.dayChanged || (prev && sat_sub(now_ms, *prev) > 7'199'999)) {
    for (auto& [type, item] : doc.care.items) {
      if (!item.enabled) continue;
      if (item.elapsedMs > 0 || item.lowNotified || item.dueNotified) {
        item.elapsedMs = 0;
        item.lowNotified = false;
        item.dueNotified = false;
        result.refilled = true;
        result.changed = true;
      }
    }
  }

  if (doc.away) {
    const AwaySession& a = *doc.away;
    bool drop = false;
    if (a.end) {
      drop = sat_sub(now_ms, *a.end) > 1'800'000 || logical_day_key(*a.end, cutoff) != today;
    } else {
      drop = sat_sub(now_ms, a.start) > 10'800'000 || logical_day_key(a.start, cutoff) != today;
    }
    if (drop) {
      doc.away.reset();
      result.changed = true;
    }
  }

  if (gap_state == ActivityState::unknown) {
    if (rt.activity != ActivityState::unknown || rt.autoMeeting) result.changed = true;
    rt.activity = ActivityState::unknown;
    rt.autoMeeting = false;
  }
  return result;
}

}  // namespace tide
