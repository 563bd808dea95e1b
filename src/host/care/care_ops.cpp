#include "host/care/care_ops.h"

#include <algorithm>
#include <cmath>

#include "core/care.h"
#include "core/list_ops.h"
#include "core/growth.h"
#include "core/misc.h"
#include "core/reminders.h"
#include "core/rewards.h"
#include "core/saturating.h"

namespace tide {

namespace {

std::string_view care_done_name(CareType t) {
  switch (t) {
    case CareType::water: return "喝水";
    case CareType::eyes: return "远眺";
    case CareType::movement: return "活动";
  }
  return "";
}

std::string_view care_key(CareType t) {
  switch (t) {
    case CareType::water: return "water";
    case CareType::eyes: return "eyes";
    case CareType::movement: return "movement";
  }
  return "";
}


CareEvent* find_event(StoreData& doc, std::string_view id) {
  for (auto& e : doc.events)
    if (e.id == id) return &e;
  return nullptr;
}

void refill_meter(CareItemState& item, int64_t now) {
  item.lastConfirmedAt = now;
  item.elapsedMs = 0;
  item.lowNotified = false;
  item.dueNotified = false;
}

nlohmann::json care_type_names(const std::vector<CareType>& types) {
  auto arr = nlohmann::json::array();
  for (auto t : types) arr.push_back(care_key(t));
  return arr;
}

// Drops the runtime feedback that names a record which changed under it.
void withdraw_feedback_for(HostRuntime& rt, std::string_view id) {
  if (rt.charge && rt.charge->eventId == id) rt.charge.reset();
  if (rt.celebration && rt.celebration->eventId == id) rt.celebration.reset();
  if (rt.undo && rt.undo->eventId == id) rt.undo.reset();
}

void push_care_line(StoreData& doc, const std::string& eventId, int64_t at, const std::vector<CareType>& types) {
  doc.pet = push_pet_daily_line(doc.pet, DailyEvent{"care_" + eventId, at, companion_line_for_care(types), "care"});
}

}  // namespace

std::vector<CareType> unique_care_types(const std::vector<CareType>& types) {
  std::vector<CareType> out;
  for (auto t : types)
    if (!contains(out, t)) out.push_back(t);
  return out;
}

std::string care_undo_label(const std::vector<CareType>& types) {
  if (types.empty()) return "已记录离开";
  std::string label = "已记录";
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0) label += "、";
    label += care_done_name(types[i]);
  }
  return label;
}

uint32_t care_display_percent(const CareState& care) {
  const double mean = average_care_percent(care);
  if (mean >= 100.0) return 100;
  const double r = std::round(mean);
  return static_cast<uint32_t>(std::clamp(r, 0.0, 99.0));
}

std::expected<CareConfirmOutcome, std::string> apply_care_confirmation(
    StoreData& doc, const std::vector<CareType>& rawTypes, std::string_view confirmation, int64_t now,
    const CareConfirmRequest& request, const std::string& generatedId, const std::optional<CarePrompt>& promptBefore,
    const std::optional<GuideSession>& guideBefore, const std::optional<AwaySession>& awayBefore) {
  const std::vector<CareType> types = unique_care_types(rawTypes);
  if (types.empty() && !request.existingEventId) return std::unexpected(std::string("没有选择任何关怀项目"));
  if (request.amountMl && (*request.amountMl < 1 || *request.amountMl > 2000))
    return std::unexpected(std::string("单次水量需在 1—2000 毫升之间"));

  CareConfirmOutcome out;
  out.percentBefore = care_display_percent(doc.care);
  out.allFullBefore = all_enabled_care_full(doc.care);
  out.live = request.startTime.value_or(now) >= sat_sub(now, kLiveCareMs) && !request.backfill;

  std::optional<CareEvent> before;
  CareEvent* record = nullptr;
  if (!request.existingEventId) {
    CareEvent e;
    e.id = request.eventId.value_or(generatedId);
    e.types = types;
    e.source = EventSource::user;
    e.confirmedByUser = true;
    e.confirmation = std::string(confirmation);
    e.startTime = request.startTime.value_or(now);
    e.endTime = request.endTime.value_or(now);
    e.durationMs = request.durationMs;
    e.amountMl = request.amountMl;
    e.note = request.note;
    e.createdAt = now;
    e.sessionId = request.sessionId;
    e.backfill = request.backfill;
    doc.events.push_back(std::move(e));
    record = &doc.events.back();
  } else {
    record = find_event(doc, *request.existingEventId);
    if (!record) return std::unexpected(std::string("找不到要确认的记录"));
    before = *record;
    record->revisions.push_back(Revision{now, record->types, record->startTime, record->endTime});
    record->types = types;
    record->confirmedByUser = true;
    record->confirmation = std::string(confirmation);
    if (request.startTime) record->startTime = *request.startTime;
    if (request.endTime) record->endTime = *request.endTime;
    if (request.durationMs) record->durationMs = request.durationMs;
    if (request.amountMl) record->amountMl = request.amountMl;
    if (request.note) record->note = request.note;
    if (request.sessionId) record->sessionId = request.sessionId;
  }
  const std::string eventId = record->id;

  for (auto t : types) {
    auto it = doc.care.items.find(t);
    if (it != doc.care.items.end() && it->second.enabled) refill_meter(it->second, now);
  }

  auto entries = rewards_for_event(*record, doc.ledger, now);
  if (!entries.empty()) {
    record->rewardGranted = true;
    for (const auto& r : entries) {
      if (r.kind == RewardKind::energy) sat_accumulate(out.rewardEnergy, r.amount);
      if (r.kind == RewardKind::xp) sat_accumulate(out.rewardXp, r.amount);
      if (r.kind == RewardKind::bond) sat_accumulate(out.rewardBond, r.amount);
    }
    out.granted = true;
  } else {
    out.granted = record->rewardGranted;
  }
  append_reward_entries(doc, std::move(entries));  // `record` may dangle from here on

  out.percentAfter = care_display_percent(doc.care);
  out.allFullAfter = all_enabled_care_full(doc.care);

  if (!types.empty())
    push_care_line(doc, eventId, now, types);
  else
    doc.pet = remove_event_daily_line(doc.pet, "care_" + eventId);

  if (doc.guide && contains(types, doc.guide->type)) doc.guide.reset();

  out.eventId = eventId;
  out.types = types;
  out.undo = UndoState{std::move(before), awayBefore, eventId, types, care_undo_label(types), now,
                       out.percentBefore, out.percentAfter, promptBefore, guideBefore};
  return out;
}

OpResult confirm_care_apply(Host& host, std::vector<CareType> rawTypes, CareConfirmRequest request) {
  const int64_t now = host.now();
  const std::vector<CareType> types = unique_care_types(rawTypes);
  if (types.empty() && !request.existingEventId) return std::unexpected(std::string("没有选择任何关怀项目"));

  if (request.operationId) {
    {
      auto rt = host.lock_runtime();
      auto& ids = host.rt().recentOperationIds;
      if (std::find(ids.begin(), ids.end(), *request.operationId) != ids.end()) {
        rt.unlock();
        return emit_snapshot(host);
      }
      remember_recent_operation(host.rt(), *request.operationId);
    }
    bool seen = false;
    {
      auto doc = host.lock_store();
      seen = std::find(doc->ops.begin(), doc->ops.end(), *request.operationId) != doc->ops.end();
    }
    if (seen) return emit_snapshot(host);
  }
  // A new record under an id that is already taken would make two records
  // share it (and undo would remove both): record nothing.
  if (request.eventId && !request.existingEventId) {
    bool taken = false;
    {
      auto doc = host.lock_store();
      taken = find_event(*doc, *request.eventId) != nullptr;
    }
    if (taken) return emit_snapshot(host);
  }

  std::optional<CarePrompt> promptBefore;
  bool mobile = false;
  bool afterSunset = false;
  {
    auto rt = host.lock_runtime();
    promptBefore = host.rt().prompt;
    mobile = host.rt().mobile;
    afterSunset = host.rt().afterSunset;
  }
  const std::string confirmation = request.confirmation.value_or("manual");
  std::string generatedId;
  {
    auto rt = host.lock_runtime();
    generatedId = "evt_" + std::to_string(now) + "_" + std::to_string(++host.rt().idCounter);
    host.rt().undo.reset();
  }
  std::optional<GuideSession> guideBefore;
  std::optional<AwaySession> awayBefore;
  {
    auto doc = host.lock_store();
    guideBefore = doc->guide;
  }
  {
    auto doc = host.lock_store();
    awayBefore = doc->away;
  }

  auto outcome = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) -> std::expected<CareConfirmOutcome, std::string> {
      auto o = apply_care_confirmation(d, types, confirmation, now, request, generatedId, promptBefore, guideBefore,
                                       awayBefore);
      if (!o) return o;
      if (request.operationId) remember_op_id(d, *request.operationId);
      if (o->live && !types.empty()) {
        d.runtime.lastProactiveAt = now;
        d.rhythm.lastNotifyAt = now;
        std::erase_if(d.runtime.pendingTypes, [&](CareType t) { return contains(types, t); });
      }
      record_prompt_outcome(d, promptBefore, "confirmed", now, mobile, afterSunset);
      return o;
    });
  }();
  if (!outcome) return std::unexpected(outcome.error());

  {
    auto rt = host.lock_runtime();
    auto& r = host.rt();
    if (outcome->live && !types.empty()) {
      r.charge = CareCharge{outcome->eventId,
                            types,
                            now,
                            CareRewards{outcome->rewardEnergy, outcome->rewardXp, outcome->rewardBond},
                            outcome->percentBefore,
                            outcome->percentAfter,
                            static_cast<int32_t>(outcome->percentAfter) - static_cast<int32_t>(outcome->percentBefore),
                            outcome->granted};
      if (!outcome->allFullBefore && outcome->allFullAfter &&
          !(r.celebration && r.celebration->eventId == outcome->eventId))
        r.celebration = Celebration{outcome->eventId, now};
    }
    r.undo = outcome->undo;
    if (r.prompt) {
      const auto& pt = r.prompt->types;
      const bool answered = pt.empty() ? types.empty()
                                       : std::any_of(pt.begin(), pt.end(), [&](CareType t) { return contains(types, t); });
      if (answered) r.prompt.reset();
    }
  }
  forget_stale_cloud_guide(host);

  if (!types.empty() && !request.backfill) {
    nlohmann::json props = nlohmann::json::object();
    props["types"] = care_type_names(types);
    props["via"] = confirmation;
    props["live"] = outcome->live;
    track(host, "care_confirm", "care", props, now);
  }
  return emit_snapshot(host);
}

OpResult create_backfill_apply(Host& host, BackfillRequest req) {
  req.types = unique_care_types(req.types);
  if (req.types.empty()) return std::unexpected(std::string("至少选择一项要补记的内容"));
  if (req.endTime < req.startTime) return std::unexpected(std::string("结束时间不能早于发生时间"));
  // A typed 25000 would otherwise count towards the day's water and the week's figures.
  if (req.amountMl && (*req.amountMl < 1 || *req.amountMl > 2000))
    return std::unexpected(std::string("单次水量需在 1—2000 毫升之间"));
  const int64_t now = host.now();
  if (req.operationId) {
    bool seen = false;
    {
      auto doc = host.lock_store();
      seen = std::find(doc->ops.begin(), doc->ops.end(), *req.operationId) != doc->ops.end();
    }
    if (seen) return emit_snapshot(host);
  }
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) {
      const std::string id =
          req.eventId.value_or("evt_back_" + std::to_string(now) + "_" + std::to_string(d.events.size()));
      if (find_event(d, id)) return;  // already recorded: saved as it is
      CareEvent e;
      e.id = id;
      e.types = req.types;
      e.source = EventSource::user;
      e.confirmedByUser = true;
      e.confirmation = "backfill";
      e.startTime = req.startTime;
      e.endTime = req.endTime;
      if (req.endTime > req.startTime) e.durationMs = sat_sub(req.endTime, req.startTime);
      e.amountMl = req.amountMl;
      e.note = req.note;
      e.createdAt = now;
      e.backfill = true;
      auto entries = rewards_for_event(e, d.ledger, now);
      if (!entries.empty()) e.rewardGranted = true;
      d.events.push_back(std::move(e));
      append_reward_entries(d, std::move(entries));
      d.care = recompute_care_items(d.care, d.events, req.types, now);
      push_care_line(d, id, req.startTime, req.types);
      if (req.operationId) remember_op_id(d, *req.operationId);
    });
  }();
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    host.rt().charge.reset();
    host.rt().celebration.reset();
    host.rt().undo.reset();
  }
  return emit_snapshot(host);
}

void repair_event_rewards(StoreData& doc, const CareEvent& event, int64_t now) {
  const std::string prefix = event.id + ":";
  std::vector<RewardEntry> own;
  std::vector<RewardEntry> ledger;
  for (auto& r : doc.ledger) (r.sourceEventId.starts_with(prefix) ? own : ledger).push_back(std::move(r));
  for (auto t : event.types) {
    const std::string suffix = ":" + std::string(care_key(t));
    bool kept = false;
    for (const auto& r : own)
      if (r.sourceEventId.ends_with(suffix)) {
        ledger.push_back(r);
        kept = true;
      }
    if (kept) continue;
    std::optional<int64_t> latest;
    for (const auto& r : ledger)
      if (r.sourceEventId.ends_with(suffix) && !r.sourceEventId.starts_with(prefix))
        latest = std::max(latest.value_or(r.createdAt), r.createdAt);
    if (latest && *latest >= now - 599'999) continue;
    const CareReward reward = care_reward(t);
    const std::string source = event.id + suffix;
    ledger.push_back(RewardEntry{source + ":energy", RewardKind::energy, reward.energy, source, now});
    ledger.push_back(RewardEntry{source + ":bond", RewardKind::bond, reward.bond, source, now});
  }
  doc.ledger = std::move(ledger);
}

OpResult revise_event_apply(Host& host, ReviseRequest req) {
  req.types = unique_care_types(req.types);
  if (req.endTime < req.startTime) return std::unexpected(std::string("结束时间不能早于发生时间"));
  if (req.amountMl && (*req.amountMl < 1 || *req.amountMl > 2000))
    return std::unexpected(std::string("单次水量需在 1—2000 毫升之间"));
  const int64_t now = host.now();
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) -> std::expected<void, std::string> {
      CareEvent* e = find_event(d, req.id);
      if (!e) return std::unexpected(std::string("找不到这条记录"));
      e->revisions.push_back(Revision{now, e->types, e->startTime, e->endTime});
      const std::vector<CareType> oldTypes = e->types;
      e->types = req.types;
      e->startTime = req.startTime;
      e->endTime = req.endTime;
      e->durationMs = req.startTime < req.endTime ? std::optional<int64_t>(sat_sub(req.endTime, req.startTime)) : std::nullopt;
      e->note = req.note;
      e->amountMl = req.amountMl;
      e->backfill = e->backfill || req.startTime < sat_sub(now, kLiveCareMs);
      const CareEvent record = *e;
      if (record.rewardGranted) repair_event_rewards(d, record, now);
      d.care = recompute_care_items(d.care, d.events, oldTypes, now);
      d.care = recompute_care_items(d.care, d.events, record.types, now);
      if (!record.types.empty())
        push_care_line(d, record.id, std::max<int64_t>(record.startTime, 0), record.types);
      else
        d.pet = remove_event_daily_line(d.pet, "care_" + record.id);
      return {};
    });
  }();
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    withdraw_feedback_for(host.rt(), req.id);
  }
  return emit_snapshot(host);
}

OpResult undo_last_apply(Host& host, const std::optional<std::string>& eventId) {
  const int64_t now = host.now();
  std::optional<CarePrompt> promptBefore;
  UndoState undo;
  {
    auto rt = host.lock_runtime();
    auto& r = host.rt();
    if (!r.undo) return std::unexpected(std::string("没有可撤销的记录"));
    if (sat_sub(now, r.undo->at) > kUndoWindowMs) return std::unexpected(std::string("撤销已过期，请在记录详情中更正"));
    if (eventId && *eventId != r.undo->eventId) return std::unexpected(std::string("这条记录已不是最近一次记录"));
    promptBefore = r.undo->promptBefore;
  }
  {
    auto rt = host.lock_runtime();
    if (!host.rt().undo) return std::unexpected(std::string("没有可撤销的记录"));
    undo = std::move(*host.rt().undo);
    host.rt().undo.reset();
  }
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) {
      if (!undo.before) {
        std::erase_if(d.events, [&](const CareEvent& e) { return e.id == undo.eventId; });
      } else if (CareEvent* e = find_event(d, undo.eventId)) {
        *e = *undo.before;
      } else {
        d.events.push_back(*undo.before);
      }
      remove_event_rewards(d, undo.eventId);
      d.pet = remove_event_daily_line(d.pet, "care_" + undo.eventId);
      d.care = recompute_care_items(d.care, d.events, undo.types, now);
      if (undo.guideBefore) d.guide = undo.guideBefore;
      if (undo.awayBefore) d.away = undo.awayBefore;
    });
  }();
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    host.rt().prompt = promptBefore;
    host.rt().charge.reset();
    host.rt().celebration.reset();
  }
  return emit_snapshot(host);
}

OpResult delete_event_apply(Host& host, const std::string& id) {
  const int64_t now = host.now();
  std::vector<CareType> types;
  {
    auto doc = host.lock_store();
    if (const CareEvent* e = find_event(*doc, id)) types = e->types;
  }
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) -> std::expected<void, std::string> {
      if (std::erase_if(d.events, [&](const CareEvent& e) { return e.id == id; }) == 0)
        return std::unexpected(std::string("找不到这条记录"));
      remove_event_rewards(d, id);
      d.pet = remove_event_daily_line(d.pet, "care_" + id);
      d.care = recompute_care_items(d.care, d.events, types, now);
      if (d.away && d.away->inferredEventId == id) d.away.reset();
      return {};
    });
  }();
  if (!saved) return std::unexpected(saved.error());
  {
    auto rt = host.lock_runtime();
    withdraw_feedback_for(host.rt(), id);
  }
  return emit_snapshot(host);
}

std::optional<PendingRoute> take_pending_route(Host& host) {
  auto rt = host.lock_runtime();
  auto route = std::move(host.rt().pendingRoute);
  host.rt().pendingRoute.reset();
  return route;
}

void forget_stale_cloud_guide(Host& host) {
  auto rt = host.lock_runtime();
  if (!host.rt().cloudGuideId) return;
  auto doc = host.lock_store();
  if (!doc->guide || doc->guide->id != *host.rt().cloudGuideId) host.rt().cloudGuideId.reset();
}

}  // namespace tide
