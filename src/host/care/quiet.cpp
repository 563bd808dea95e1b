#include "host/care/quiet.h"

#include <algorithm>

#include "core/reminders.h"
#include "core/schedule.h"

namespace tide {

namespace {

struct PromptFacts {
  std::optional<CarePrompt> prompt;
  bool mobile = false;
  bool afterSunset = false;
};

PromptFacts copy_prompt_facts(Host& host) {
  auto lock = host.lock_runtime();
  const auto& rt = host.rt();
  return PromptFacts{rt.prompt, rt.mobile, rt.afterSunset};
}

// The instant of a local wall-clock time: the earlier one when the hour
// repeats, the first valid minute after it when the hour is skipped.
std::optional<int64_t> resolve_local(const LocalDate& date, uint32_t hour, uint32_t minute) {
  for (uint32_t k = 0; k <= 180; ++k) {
    uint32_t total = hour * 60 + minute + k;
    if (total >= 24 * 60) break;
    auto r = local_from_naive(date, static_cast<int>(total / 60), static_cast<int>(total % 60), 0);
    if (!r.empty()) return r.front();
  }
  return std::nullopt;
}

}  // namespace

int64_t mute_until(const Settings& settings, int64_t now) {
  constexpr int64_t kFallback = 86'400'000;
  auto local = local_from_ms(now);
  if (!local) return now + kFallback;
  const auto& work = settings.work;
  if (work.mode == WorkMode::schedule && !work.ranges.empty()) {
    std::optional<uint32_t> start;
    for (const auto& r : work.ranges)
      if (auto m = parse_hhmm_minutes(r.start)) start = start ? std::min(*start, *m) : *m;
    uint32_t s = start.value_or(540);
    uint32_t minuteNow = static_cast<uint32_t>(local->hour * 60 + local->minute);
    for (int64_t j = 0; j <= 7; ++j) {
      uint32_t weekday = static_cast<uint32_t>((local->weekday + j) % 7);
      bool workDay = std::find(work.days.begin(), work.days.end(), weekday) != work.days.end();
      if (!workDay || (j == 0 && minuteNow >= s)) continue;
      if (auto u = resolve_local(add_days(local->date, j), s / 60, s % 60)) return *u;
      return now + kFallback;
    }
    if (auto u = resolve_local(add_days(local->date, 1), 0, 0)) return *u;
    return now + kFallback;
  }
  uint32_t h = std::min<uint32_t>(work.dayCutoffHour, 6);
  auto today = local_from_naive(local->date, static_cast<int>(h), 0, 0);
  if (!today.empty() && now < today.front()) return today.front();
  auto tomorrow = local_from_naive(add_days(local->date, 1), static_cast<int>(h), 0, 0);
  if (tomorrow.empty()) return now + kFallback;
  return tomorrow.front();
}

OpResult apply_paused(Host& host, bool paused) {
  int64_t now = host.now();
  if (auto r = mutate_document(host, [&](StoreData& d) { d.runtime.paused = paused; }); !r)
    return std::unexpected(r.error());
  {
    auto lock = host.lock_runtime();
    auto& rt = host.rt();
    rt.prompt.reset();
    if (!paused) raise_time(rt.promptGraceUntil, now, kGraceRaiseMs);
  }
  return emit_snapshot(host);
}

OpResult apply_resume_all(Host& host) {
  int64_t now = host.now();
  auto r = mutate_document(host, [&](StoreData& d) {
    d.runtime.paused = false;
    d.runtime.meeting = false;
    d.runtime.meetingUntil.reset();
    d.runtime.muteUntil.reset();
    d.runtime.snoozeUntil.reset();
  });
  if (!r) return std::unexpected(r.error());
  {
    auto lock = host.lock_runtime();
    raise_time(host.rt().promptGraceUntil, now, kGraceRaiseMs);
  }
  return emit_snapshot(host);
}

OpResult apply_meeting(Host& host, bool meeting, std::optional<uint32_t> minutes) {
  int64_t now = host.now();
  auto r = mutate_document(host, [&](StoreData& d) {
    d.runtime.meeting = meeting;
    if (!meeting)
      d.runtime.meetingUntil.reset();
    else
      d.runtime.meetingUntil = now + (minutes ? static_cast<int64_t>(*minutes) * 60'000 : 3'600'000);
  });
  if (!r) return std::unexpected(r.error());
  {
    auto lock = host.lock_runtime();
    auto& rt = host.rt();
    rt.prompt.reset();
    if (!meeting) raise_time(rt.promptGraceUntil, now, kGraceRaiseMs);
  }
  return emit_snapshot(host);
}

OpResult apply_manual_session(Host& host, bool active) {
  int64_t now = host.now();
  auto r = mutate_document(host, [&](StoreData& d) {
    if (active)
      d.runtime.manualSessionStart = now;
    else
      d.runtime.manualSessionStart.reset();
  });
  if (!r) return std::unexpected(r.error());
  return emit_snapshot(host);
}

OpResult apply_mute_today(Host& host) {
  int64_t now = host.now();
  PromptFacts facts = copy_prompt_facts(host);
  auto r = mutate_document(host, [&](StoreData& d) {
    d.runtime.muteUntil = mute_until(d.settings, now);
    d.runtime.pendingTypes.clear();
    d.runtime.lastProactiveAt = now;
    d.rhythm.lastNotifyAt = now;
    record_prompt_outcome(d, facts.prompt, "muted", now, facts.mobile, facts.afterSunset);
  });
  if (!r) return std::unexpected(r.error());
  {
    auto lock = host.lock_runtime();
    host.rt().prompt.reset();
  }
  return emit_snapshot(host);
}

OpResult apply_snooze(Host& host, uint32_t minutes) {
  if (minutes != 10 && minutes != 30 && minutes != 60) return std::unexpected("稍后提醒仅支持 10、30 或 60 分钟");
  int64_t now = host.now();
  PromptFacts facts = copy_prompt_facts(host);
  int64_t until = now + static_cast<int64_t>(minutes) * 60'000;
  auto r = mutate_document(host, [&](StoreData& d) {
    d.runtime.snoozeUntil = until;
    d.runtime.pendingTypes.clear();
    if (facts.prompt && !facts.prompt->types.empty()) d.runtime.pendingTypes = {facts.prompt->recommended};
    d.runtime.lastProactiveAt = until - 900'000;
    d.rhythm.lastNotifyAt = until;
    record_prompt_outcome(d, facts.prompt, "snoozed", now, facts.mobile, facts.afterSunset);
  });
  if (!r) return std::unexpected(r.error());
  std::optional<int32_t> pid;
  {
    auto lock = host.lock_runtime();
    auto& rt = host.rt();
    rt.prompt.reset();
    pid = std::exchange(rt.previousAppPid, std::nullopt);
  }
  track(host, "prompt_snooze", "care", nlohmann::json{{"minutes", minutes}}, now);
  SnapshotOut out = emit_snapshot(host);
  host.shell().refocus_previous_app(pid);
  return out;
}

}  // namespace tide
