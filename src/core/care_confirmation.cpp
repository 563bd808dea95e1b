#include "core/care_confirmation.h"

#include <algorithm>
#include <cmath>

#include "core/care.h"
#include "core/list_ops.h"
#include "core/misc.h"
#include "core/rewards.h"
#include "core/saturating.h"

namespace tide {

namespace {

std::string_view care_done_name(CareType t) {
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

void refill_meter(CareItemState& item, int64_t now) {
  item.lastConfirmedAt = now;
  item.elapsedMs = 0;
  item.lowNotified = false;
  item.dueNotified = false;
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

CareEvent* find_care_event(StoreData& doc, std::string_view id) {
  const auto& events = doc.events;
  auto it = std::find_if(events.begin(), events.end(), [id](const CareEvent& e) { return e.id == id; });
  return it == events.end() ? nullptr : &doc.events.edit(it);
}

void push_care_line(StoreData& doc, const std::string& eventId, int64_t at, const std::vector<CareType>& types) {
  doc.pet = push_pet_daily_line(doc.pet, DailyEvent{care_daily_line_id(eventId), at, companion_line_for_care(types), "care"});
}

std::expected<CareConfirmOutcome, std::string> apply_care_confirmation(
    StoreData& doc, const std::vector<CareType>& rawTypes, std::string_view confirmation, int64_t now,
    const CareConfirmRequest& request, const std::string& generatedId, const std::optional<CarePrompt>& promptBefore,
    const std::optional<GuideSession>& guideBefore, const std::optional<AwaySession>& awayBefore, LedgerTally* tally) {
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
    record = find_care_event(doc, *request.existingEventId);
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

  auto entries = rewards_for_event(*record, doc.ledger, now, tally);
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
    doc.pet = remove_event_daily_line(doc.pet, eventId);

  if (doc.guide && contains(types, doc.guide->type)) doc.guide.reset();

  out.eventId = eventId;
  out.types = types;
  out.undo = UndoState{std::move(before), awayBefore,       eventId,      types,      care_undo_label(types), now,
                       out.percentBefore, out.percentAfter, promptBefore, guideBefore};
  return out;
}

}  // namespace tide
