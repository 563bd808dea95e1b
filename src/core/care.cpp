#include "core/care.h"

#include <algorithm>
#include <cmath>

#include "core/schedule.h"
#include "core/saturating.h"

namespace tide {
namespace {

const CareItemState* item_of(const CareItems& items, CareType t) {
  auto it = items.find(t);
  return it == items.end() ? nullptr : &it->second;
}

bool is_enabled(const CareState& care, CareType t) {
  const CareItemState* item = item_of(care.items, t);
  return item != nullptr && item->enabled;
}

int64_t confirm_key(const CareItemState& item) { return item.lastConfirmedAt.value_or(item.startedAt); }

}  // namespace

std::string_view care_mode_name(CareMode m) {
  static constexpr std::string_view kNames[] = {"normal",  "allOff",  "paused", "unknown", "away",
                                                "outside", "meeting", "muted",  "snoozed", "guide"};
  return kNames[static_cast<std::size_t>(m)];
}

std::string_view care_mode_label(CareMode m) {
  static constexpr std::string_view kLabels[] = {"关怀中",     "尚未启用提醒", "已暂停",     "手动模式", "离开中",
                                                 "工作时间外", "会议中",       "今天已静音", "稍后提醒", "引导中"};
  return kLabels[static_cast<std::size_t>(m)];
}

std::optional<CareType> parse_care_type(std::string_view text) {
  if (text == "water") return CareType::water;
  if (text == "eyes") return CareType::eyes;
  if (text == "movement") return CareType::movement;
  return std::nullopt;
}

double care_meter_percent_of(uint32_t interval_min, int64_t elapsed_ms) {
  const int64_t interval_ms = int64_t{interval_min} * 60'000;
  const int64_t grace = std::min<int64_t>(int64_t{interval_min} * 30'000, 300'000);
  if (elapsed_ms <= grace) return 100.0;
  if (elapsed_ms < interval_ms) {
    // elapsed > grace and elapsed < interval, so the divisor is positive.
    return static_cast<double>(interval_ms - elapsed_ms) * 100.0 / static_cast<double>(interval_ms - grace);
  }
  return 0.0;
}

double care_meter_percent(const CareItems& items, CareType type) {
  const CareItemState* item = item_of(items, type);
  if (item == nullptr) return 100.0;
  return care_meter_percent_of(item->intervalMin, item->elapsedMs);
}

std::vector<CareType> enabled_care_types(const CareState& care) {
  std::vector<CareType> out;
  for (CareType t : kCareTypes) {
    if (is_enabled(care, t)) out.push_back(t);
  }
  return out;
}

bool all_enabled_care_full(const CareState& care) {
  const auto types = enabled_care_types(care);
  if (types.empty()) return false;
  return std::all_of(types.begin(), types.end(),
                     [&](CareType t) { return care_meter_percent(care.items, t) >= 100.0; });
}

double average_care_percent(const CareState& care) {
  const auto types = enabled_care_types(care);
  if (types.empty()) return 0.0;
  double sum = 0.0;
  for (CareType t : types) sum += care_meter_percent(care.items, t);
  return sum / static_cast<double>(types.size());
}

std::optional<CareType> most_due_care_type(const CareState& care) {
  auto types = enabled_care_types(care);
  if (types.empty()) return std::nullopt;
  std::stable_sort(types.begin(), types.end(), [&](CareType a, CareType b) {
    const double pa = care_meter_percent(care.items, a);
    const double pb = care_meter_percent(care.items, b);
    if (pa != pb) return pa < pb;
    const int64_t ka = confirm_key(*item_of(care.items, a));
    const int64_t kb = confirm_key(*item_of(care.items, b));
    if (ka != kb) return ka < kb;
    return static_cast<int>(a) < static_cast<int>(b);
  });
  if (care_meter_percent(care.items, types.front()) < 100.0) return types.front();
  return std::nullopt;
}

CareMode care_prompt_block_reason(const RuntimeState& runtime, const Settings& settings, int64_t now_ms,
                                  std::size_t enabled_count, bool guide_running) {
  if (enabled_count == 0) return CareMode::allOff;
  if (runtime.paused) return CareMode::paused;
  if (!settings.privacy.detectionEnabled || runtime.activity == ActivityState::unknown) {
    return CareMode::unknown;
  }
  if (runtime.activity == ActivityState::away || runtime.activity == ActivityState::locked ||
      runtime.activity == ActivityState::sleeping) {
    return CareMode::away;
  }
  if (!in_work_time(settings.work, now_ms, runtime.manualSessionStart.has_value())) {
    return CareMode::outside;
  }
  if (runtime.meeting || (settings.notify.meetingMute && runtime.autoMeeting)) {
    return CareMode::meeting;
  }
  if (runtime.muteUntil && now_ms < *runtime.muteUntil) return CareMode::muted;
  if (runtime.snoozeUntil && now_ms < *runtime.snoozeUntil) return CareMode::snoozed;
  if (guide_running) return CareMode::guide;
  return CareMode::normal;
}

bool care_counting(const RuntimeState& runtime, const Settings& settings, int64_t now_ms) {
  return !runtime.paused && runtime.activity == ActivityState::active &&
         in_work_time(settings.work, now_ms, runtime.manualSessionStart.has_value());
}

CareStatus build_care_status(const CareState& care, const RuntimeState& runtime, const Settings& settings,
                             int64_t now_ms, const std::set<CareType>& recorded, bool first_record,
                             bool guide_running) {
  CareStatus s;
  double sum = 0.0;
  uint32_t enabled = 0;
  bool all_full = true;
  for (std::size_t i = 0; i < kCareTypes.size(); ++i) {
    const CareType t = kCareTypes[i];
    CareStatusItem& view = s.items[i];
    view.recorded = recorded.count(t) != 0;
    const CareItemState* item = item_of(care.items, t);
    if (item == nullptr) continue;
    view.enabled = item->enabled;
    view.percent = care_meter_percent_of(item->intervalMin, item->elapsedMs);
    view.intervalMin = item->intervalMin;
    view.lastConfirmedAt = item->lastConfirmedAt;
    view.elapsedMs = item->elapsedMs;
    if (!item->enabled) continue;
    ++enabled;
    sum += view.percent;
    if (view.percent < 100.0) all_full = false;
    if (view.percent <= kMeterDue) s.dueTypes.push_back(t);
  }
  s.enabledCount = enabled;
  s.aggregate = enabled == 0 ? 0.0 : sum / enabled;
  s.isFull = enabled > 0 && all_full;
  s.displayPercent = s.isFull ? 100u : static_cast<uint32_t>(std::min(99.0, std::round(s.aggregate)));
  s.counting = care_counting(runtime, settings, now_ms);
  s.mode = care_prompt_block_reason(runtime, settings, now_ms, enabled, guide_running);
  s.modeLabel = care_mode_label(s.mode);
  s.recommendation = most_due_care_type(care);
  s.firstRecord = first_record;
  s.lastCountedAt = runtime.lastCountedAt;
  return s;
}

CareState recompute_care_items(const CareState& care, const std::vector<CareEvent>& events,
                               const std::vector<CareType>& types, int64_t now_ms) {
  CareState out = care;
  for (CareType t : types) {
    auto it = out.items.find(t);
    if (it == out.items.end()) continue;
    std::optional<int64_t> latest;
    for (const CareEvent& e : events) {
      if (!e.confirmedByUser) continue;
      if (std::find(e.types.begin(), e.types.end(), t) == e.types.end()) continue;
      const int64_t f = std::max(e.startTime, e.endTime);
      if (!latest || f > *latest) latest = f;
    }
    CareItemState& item = it->second;
    if (latest) {
      item.lastConfirmedAt = *latest;
      item.elapsedMs = std::max<int64_t>(0, sat_sub(now_ms, *latest));
    } else {
      item.lastConfirmedAt.reset();
      item.elapsedMs = 0;
    }
    item.lowNotified = false;
    item.dueNotified = false;
  }
  return out;
}

CareState sync_care_items_with_settings(const CareState& care, const CareSettings& settings, int64_t now_ms) {
  CareState out = care;
  for (CareType t : kCareTypes) {
    bool e = true;
    uint32_t i = 60;
    if (auto s = settings.find(t); s != settings.end()) {
      e = s->second.enabled;
      i = s->second.intervalMin;
    }
    auto it = out.items.find(t);
    if (it == out.items.end() && !e) continue;
    if (it != out.items.end() && it->second.enabled == e && it->second.intervalMin == i) {
      continue;
    }
    const bool restart = it == out.items.end() || (!it->second.enabled && e);
    CareItemState item = it == out.items.end() ? CareItemState{} : it->second;
    item.enabled = e;
    item.intervalMin = i;
    item.lowNotified = false;
    item.dueNotified = false;
    if (restart) {
      item.lastConfirmedAt.reset();
      item.elapsedMs = 0;
      item.startedAt = now_ms;
    }
    out.items[t] = item;
  }
  return out;
}

}  // namespace tide
