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

nlohmann::json care_type_names(const std::vector<CareType>& types) {
  auto arr = nlohmann::json::array();
  for (auto t : types) arr.push_back(enum_name(t));
  return arr;
}

// Drops the runtime feedback that names a record which changed under it.
void withdraw_feedback_for(HostRuntime& rt, std::string_view id) {
  if (rt.charge && rt.charge->eventId == id) rt.charge.reset();
  if (rt.celebration && rt.celebration->eventId == id) rt.celebration.reset();
  if (rt.undo && rt.undo->eventId == id) rt.undo.reset();
}

}  // namespace

CareBefore read_care_before(const HostRuntime& rt, const StoreData& doc) {
  return CareBefore{rt.prompt, doc.guide, doc.away, rt.mobile, rt.afterSunset};
}

CareCharge care_charge(const CareConfirmOutcome& o, const std::vector<CareType>& types, int64_t now) {
  return CareCharge{o.eventId,
                    types,
                    now,
                    CareRewards{o.rewardEnergy, o.rewardXp, o.rewardBond},
                    o.percentBefore,
                    o.percentAfter,
                    static_cast<int32_t>(o.percentAfter) - static_cast<int32_t>(o.percentBefore),
                    o.granted};
}

OpResult confirm_care_apply(Host& host, std::vector<CareType> rawTypes, CareConfirmRequest request) {
  const int64_t now = host.now();
  const std::vector<CareType> types = unique_care_types(rawTypes);
  if (types.empty() && !request.existingEventId) return std::unexpected(std::string("没有选择任何关怀项目"));
  const std::string confirmation = request.confirmation.value_or("manual");
  // Before any lock: a failed save's new try copies the document.
  host.store().retry_failed_save();

  // One runtime section with the document section inside it: the state the
  // record starts from, the record and its feedback belong to one moment.
  // None: already recorded, answered with the snapshot as it is.
  auto recorded = [&]() -> std::optional<std::expected<CareConfirmOutcome, std::string>> {
    auto rtLock = host.lock_runtime();
    HostRuntime& r = host.rt();
    if (request.operationId) {
      if (std::find(r.recentOperationIds.begin(), r.recentOperationIds.end(), *request.operationId) !=
          r.recentOperationIds.end())
        return std::nullopt;
      remember_recent_operation(r, *request.operationId);
    }
    auto doc = host.lock_store();
    if (request.operationId && contains(doc->ops, *request.operationId)) return std::nullopt;
    // A new record under an id that is already taken would make two records
    // share it (and undo would remove both): record nothing.
    if (request.eventId && !request.existingEventId && find_care_event(*doc, *request.eventId)) return std::nullopt;

    const CareBefore before = read_care_before(r, *doc);
    const std::string generatedId = "evt_" + std::to_string(now) + "_" + std::to_string(++r.idCounter);
    // The confirmation checks before it changes anything: no copy to put back.
    // A refused one (saving fails) leaves the last record's undo in place.
    auto outcome =
        mutate_in_place_locked(host.store(), *doc, [&](StoreData& d) -> std::expected<CareConfirmOutcome, std::string> {
          auto o = apply_care_confirmation(d, types, confirmation, now, request, generatedId, before.prompt,
                                           before.guide, before.away, &host.ledgerTally);
          if (!o) return o;
          if (request.operationId) remember_op_id(d, *request.operationId);
          if (o->live && !types.empty()) {
            d.runtime.lastProactiveAt = now;
            d.rhythm.lastNotifyAt = now;
            std::erase_if(d.runtime.pendingTypes, [&](CareType t) { return contains(types, t); });
          }
          record_prompt_outcome(d, before.prompt, "confirmed", now, before.mobile, before.afterSunset);
          return o;
        });
    if (!outcome) {
      // Nothing was recorded (refused while saving fails): the same operation may come again.
      if (request.operationId) std::erase(r.recentOperationIds, *request.operationId);
      return outcome;
    }

    if (outcome->live && !types.empty()) {
      r.charge = care_charge(*outcome, types, now);
      if (!outcome->allFullBefore && outcome->allFullAfter &&
          !(r.celebration && r.celebration->eventId == outcome->eventId))
        r.celebration = Celebration{outcome->eventId, now};
    }
    r.undo = outcome->undo;
    if (r.prompt) {
      const auto& pt = r.prompt->types;
      const bool answered = pt.empty()
                                ? types.empty()
                                : std::any_of(pt.begin(), pt.end(), [&](CareType t) { return contains(types, t); });
      if (answered) r.prompt.reset();
    }
    forget_stale_cloud_guide(r, *doc);
    return outcome;
  }();
  if (!recorded) return emit_snapshot(host);
  if (!*recorded) return std::unexpected(recorded->error());

  if (!types.empty() && !request.backfill) {
    nlohmann::json props = nlohmann::json::object();
    props["types"] = care_type_names(types);
    props["via"] = confirmation;
    props["live"] = (*recorded)->live;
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
  host.store().retry_failed_save();
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) {
      const std::string id =
          req.eventId.value_or("evt_back_" + std::to_string(now) + "_" + std::to_string(d.events.size()));
      if (find_care_event(d, id)) return;  // already recorded: saved as it is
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
    const std::string suffix = ":" + std::string(enum_name(t));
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
  host.store().retry_failed_save();
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) -> std::expected<void, std::string> {
      CareEvent* e = find_care_event(d, req.id);
      if (!e) return std::unexpected(std::string("找不到这条记录"));
      e->revisions.push_back(Revision{now, e->types, e->startTime, e->endTime});
      const std::vector<CareType> oldTypes = e->types;
      e->types = req.types;
      e->startTime = req.startTime;
      e->endTime = req.endTime;
      e->durationMs =
          req.startTime < req.endTime ? std::optional<int64_t>(sat_sub(req.endTime, req.startTime)) : std::nullopt;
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
        d.pet = remove_event_daily_line(d.pet, record.id);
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
  host.store().retry_failed_save();
  {
    auto rt = host.lock_runtime();
    auto& r = host.rt();
    if (!r.undo) return std::unexpected(std::string("没有可撤销的记录"));
    if (sat_sub(now, r.undo->at) > kUndoWindowMs) return std::unexpected(std::string("撤销已过期，请在记录详情中更正"));
    if (eventId && *eventId != r.undo->eventId) return std::unexpected(std::string("这条记录已不是最近一次记录"));
    promptBefore = r.undo->promptBefore;
    undo = std::move(*r.undo);
    r.undo.reset();
  }
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_in_place_locked(host.store(), *doc, [&](StoreData& d) {
      if (!undo.before) {
        erase_if(d.events, [&](const CareEvent& e) { return e.id == undo.eventId; });
      } else if (CareEvent* e = find_care_event(d, undo.eventId)) {
        *e = *undo.before;
      } else {
        d.events.push_back(*undo.before);
      }
      remove_event_rewards(d, undo.eventId);
      d.pet = remove_event_daily_line(d.pet, undo.eventId);
      d.care = recompute_care_items(d.care, d.events, undo.types, now);
      if (undo.guideBefore) d.guide = undo.guideBefore;
      if (undo.awayBefore) d.away = undo.awayBefore;
    });
  }();
  if (!saved) {
    // Refused while saving fails: nothing was undone, so the undo stays offered.
    auto rt = host.lock_runtime();
    if (!host.rt().undo) host.rt().undo = std::move(undo);
    return std::unexpected(saved.error());
  }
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
  host.store().retry_failed_save();
  auto saved = [&] {
    auto doc = host.lock_store();
    return mutate_locked(host.store(), *doc, [&](StoreData& d) -> std::expected<void, std::string> {
      std::vector<CareType> types;
      if (const CareEvent* e = find_care_event(d, id)) types = e->types;
      if (erase_if(d.events, [&](const CareEvent& e) { return e.id == id; }) == 0)
        return std::unexpected(std::string("找不到这条记录"));
      remove_event_rewards(d, id);
      d.pet = remove_event_daily_line(d.pet, id);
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

void forget_stale_cloud_guide(HostRuntime& rt, const StoreData& doc) {
  if (rt.cloudGuideId && (!doc.guide || doc.guide->id != *rt.cloudGuideId)) rt.cloudGuideId.reset();
}

void forget_stale_cloud_guide(Host& host) {
  auto rt = host.lock_runtime();
  if (!host.rt().cloudGuideId) return;
  auto doc = host.lock_store();
  forget_stale_cloud_guide(host.rt(), *doc);
}

}  // namespace tide
