#include "host/care/away_ops.h"

#include <algorithm>

#include "core/care.h"
#include "core/list_ops.h"
#include "core/reminders.h"
#include "core/saturating.h"
#include "host/care/care_ops.h"

namespace tide {

namespace {

constexpr int64_t kAwayGraceMs = 600'000;

// The time away marked as plain absence.
OpResult mark_event_away_only(Host& host, const std::string& id, int64_t now) {
  auto saved = mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
    auto it = std::find_if(d.events.begin(), d.events.end(), [&](const CareEvent& e) { return e.id == id; });
    if (it == d.events.end()) return std::unexpected(std::string("找不到对应的离开记录"));
    CareEvent& event = d.events.edit(it);
    event.confirmedByUser = true;
    event.confirmation = "away-only";
    d.away.reset();
    d.runtime.lastProactiveAt = now;
    d.rhythm.lastNotifyAt = now;
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    host.rt().prompt.reset();
    raise_time(host.rt().promptGraceUntil, now, kAwayGraceMs);
  }
  return emit_snapshot(host);
}

}  // namespace

OpResult start_away(Host& host, std::optional<std::string> kind) {
  const int64_t now = host.now();
  auto saved = mutate(host.store(), [&](StoreData& d) {
    if (d.away && !d.away->end) return;  // already away: the first session stands
    AwaySession s;
    s.id = "away_" + std::to_string(now) + "_" + std::to_string(d.events.size());
    s.start = now;
    s.kind = std::move(kind);
    s.manual = true;
    d.away = std::move(s);
  });
  if (!saved) return std::unexpected(saved.error());
  return emit_snapshot(host);
}

OpResult finish_away(Host& host) {
  const int64_t now = host.now();
  auto saved = mutate(host.store(), [&](StoreData& d) -> std::expected<void, std::string> {
    if (!d.away) return std::unexpected(std::string("当前没有进行中的离开"));
    if (d.away->end) return std::unexpected(std::string("离开已经结束，等待确认"));
    CareEvent e;
    e.id = "evt_away_" + std::to_string(now) + "_" + std::to_string(d.events.size());
    e.source = EventSource::user;
    e.confirmedByUser = false;
    e.startTime = d.away->start;
    e.endTime = now;
    e.durationMs = sat_sub(now, d.away->start);
    e.activityKind = d.away->kind.value_or("away");
    e.createdAt = now;
    e.sessionId = d.away->id;
    d.away->end = now;
    d.away->inferredEventId = e.id;
    d.away->asked = true;
    d.events.push_back(std::move(e));
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  return emit_snapshot(host);
}

OpResult resolve_away_apply(Host& host, const std::string& eventId, bool confirmed, std::vector<CareType> rawTypes,
                            std::optional<uint32_t> amountMl) {
  const int64_t now = host.now();
  const std::vector<CareType> types = unique_care_types(rawTypes);
  if (!confirmed || types.empty()) return mark_event_away_only(host, eventId, now);
  host.store().retry_failed_save();

  // As a confirmation: one runtime section with the document section inside.
  auto outcome = [&]() -> std::expected<CareConfirmOutcome, std::string> {
    auto rtLock = host.lock_runtime();
    HostRuntime& r = host.rt();
    auto doc = host.lock_store();
    const CareBefore before = read_care_before(r, *doc);
    CareConfirmRequest req;
    req.existingEventId = eventId;
    req.confirmation = "away";
    if (const CareEvent* e = find_care_event(*doc, eventId)) req.sessionId = e->sessionId;
    req.amountMl = amountMl;
    auto o = mutate_locked(host.store(), *doc, [&](StoreData& d) -> std::expected<CareConfirmOutcome, std::string> {
      auto o = apply_care_confirmation(d, types, "away", now, req, "", before.prompt, before.guide, before.away);
      if (!o) return o;
      d.away.reset();
      d.runtime.lastProactiveAt = now;
      d.rhythm.lastNotifyAt = now;
      std::erase_if(d.runtime.pendingTypes, [&](CareType t) { return contains(types, t); });
      return o;
    });
    if (!o) return o;
    r.charge = care_charge(*o, types, now);
    if (!o->allFullBefore && o->allFullAfter) r.celebration = Celebration{o->eventId, now};
    r.undo = o->undo;
    r.prompt.reset();
    raise_time(r.promptGraceUntil, now, kAwayGraceMs);
    forget_stale_cloud_guide(r, *doc);
    return o;
  }();
  if (!outcome) return std::unexpected(outcome.error());
  return emit_snapshot(host);
}

OpResult dismiss_away(Host& host) {
  const int64_t now = host.now();
  auto saved = mutate(host.store(), [&](StoreData& d) {
    d.away.reset();
    d.runtime.lastProactiveAt = now;
    d.rhythm.lastNotifyAt = now;
  });
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    raise_time(host.rt().promptGraceUntil, now, kAwayGraceMs);
  }
  return emit_snapshot(host);
}

SnapshotOut apply_rest_active(Host& host, bool active) {
  const int64_t now = host.now();
  bool was = false;
  {
    auto rt = host.lock_runtime();
    was = host.rt().restActive;
    host.rt().restActive = active;
    if (active) {
      host.rt().prompt.reset();
      host.rt().cloudGuideId.reset();
    } else if (was) {
      raise_time(host.rt().promptGraceUntil, now, 60'000);
    }
  }
  if (active && !was) track(host, "rest_enter", "rest", nlohmann::json::object(), now);
  return emit_snapshot(host);
}

OpResult rest_complete_real(Host& host, std::vector<CareType> types) {
  const int64_t now = host.now();
  ActivityState presence = ActivityState::unknown;
  uint64_t n = 0;
  {
    auto rt = host.lock_runtime();
    presence = host.rt().presence.state;
    if (std::find(types.begin(), types.end(), CareType::movement) != types.end()) n = ++host.rt().idCounter;
  }
  auto saved = mutate(host.store(), [&](StoreData& d) {
    for (auto t : types) {
      auto it = d.care.items.find(t);
      if (it == d.care.items.end() || !it->second.enabled) continue;
      it->second.elapsedMs = 0;
      it->second.lowNotified = false;
      it->second.dueNotified = false;
    }
    if (!contains(types, CareType::movement)) return;
    if (!d.segments.empty() && !d.segments.back().end && d.segments.back().state == ActivityState::active)
      d.segments.back().end = now;
    const bool stillOpen =
        std::any_of(d.segments.begin(), d.segments.end(), [](const ActivitySegment& s) { return !s.end; });
    d.segments.push_back(ActivitySegment{"seg_rest_" + std::to_string(now), now, now + 1000, ActivityState::away});
    // The timeline goes on after the rest: without an open segment the tick
    // would record nothing more.
    if (!stillOpen)
      d.segments.push_back(ActivitySegment{"seg_" + std::to_string(now + 1000) + "_" + std::to_string(n), now + 1000,
                                           std::nullopt, presence});
  });
  if (!saved) return std::unexpected(saved.error());
  auto names = nlohmann::json::array();
  for (auto t : types) names.push_back(enum_name(t));
  track(host, "rest_complete", "rest", nlohmann::json{{"types", names}}, now);
  return emit_snapshot(host);
}

SnapshotOut dismiss_prompt_apply(Host& host) {
  std::optional<int32_t> pid;
  {
    auto rt = host.lock_runtime();
    auto& r = host.rt();
    std::optional<CarePrompt> prompt = std::move(r.prompt);
    r.prompt.reset();
    r.cloudGuideId.reset();
    r.cloudHoldUntil = 0;
    pid = r.previousAppPid;
    r.previousAppPid.reset();
    if (prompt) {
      const int64_t now = host.now();
      auto doc = host.lock_store();
      StoreData& d = *doc;
      d.runtime.lastProactiveAt = now;
      for (auto t : prompt->types) {
        std::erase(d.runtime.pendingTypes, t);
        auto it = d.care.items.find(t);
        if (it == d.care.items.end() || !it->second.enabled) continue;
        it->second.lowNotified = true;
        if (care_meter_percent(d.care.items, t) <= 0.0) it->second.dueNotified = true;
      }
      d.rhythm.lastNotifyAt = now;
      record_prompt_outcome(d, prompt, "dismissed", now, r.mobile, r.afterSunset);
      host.store().changed();
    }
  }
  auto snap = emit_snapshot(host);
  host.shell().refocus_previous_app(pid);
  return snap;
}

}  // namespace tide
