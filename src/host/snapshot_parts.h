// Pieces of the snapshot builder, kept apart so each block reads on its own.
#pragma once

#include "host/snapshot.h"

namespace tide {

template <class Day>
RhythmDayView rhythm_day_view(const Day& d) {
  return RhythmDayView{d.date, d.activeMs, d.awayMs, d.unknownMs, d.longestActiveMs,
                       d.restCount, d.restMs, d.highUsage, d.missing};
}

template <class Nudge>
GoalNudgeView goal_nudge_view(const Nudge& n) {
  return GoalNudgeView{n.goalId, n.text, n.scope, n.dueDate, n.daysPast};
}

template <class Daily>
DailyReceiptView daily_receipt_view(const Daily& d) {
  DailyReceiptView v{d.date,        d.generatedAt,   d.careCount, d.waterCount, d.waterMl,
                     d.eyesCount,   d.movementCount, d.activeMs,  d.longestActiveMs,
                     d.restCount,   d.restMs,        d.vitalityEarned, std::string(d.kind), {}, d.lines};
  for (const auto& n : d.goalNudges) v.goalNudges.push_back(goal_nudge_view(n));
  return v;
}

template <class Weekly>
WeeklyReceiptView weekly_receipt_view(const Weekly& w) {
  return WeeklyReceiptView{w.weekStart,  w.weekEnd,       w.generatedAt,    w.careCount, w.waterCount,
                           w.waterMl,    w.waterGoalDays, w.eyesCount,      w.movementCount,
                           w.activeMs,   w.longestActiveMs, w.restCount,    w.vitalityEarned,
                           w.tripsPlaces, w.lines};
}

TravelView travel_view(const StoreData& doc, int64_t now, int64_t energy, int64_t vitality, uint32_t stage,
                       const std::string& stageName, std::optional<int64_t> nextStageVitality);
TripReceiptView build_trip_receipt_view(const Receipt& receipt, const std::string& tripId);
CollectibleView build_collectible_view(const Collectible& c, const std::string& placeName);

AiView ai_view(const HostRuntime& rt, const StoreData& doc, int64_t now);
CloudPreviewView cloud_preview_view(const CloudPreview& p);
bool cloud_active(const HostRuntime& rt, const StoreData& doc, int64_t now, bool mainShown);
ReceiptStateView receipt_state_view(const HostRuntime& rt, const StoreData& doc, int64_t now, uint8_t cutoff);

}  // namespace tide
