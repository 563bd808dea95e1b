#include "host/snapshot/snapshot_parts.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "ai/profile.h"
#include "core/context.h"
#include "core/saturating.h"
#include "core/schedule.h"
#include "core/text.h"
#include "core/travel/bands.h"
#include "core/travel/candidates.h"

namespace tide {

CollectibleView build_collectible_view(const Collectible& c, const std::string& placeName) {
  return CollectibleView{c.id, c.placeId, placeName, c.name, c.family, c.text, c.firstAt, c.visitCount};
}

TripReceiptView build_trip_receipt_view(const Receipt& receipt, const std::string& tripId) {
  TripReceiptView v{receipt.no, tripId, receipt.printedAt, receipt.tornAt, receipt.snapshot, std::nullopt};
  if (receipt.snapshot.collectible)
    v.collectible = build_collectible_view(*receipt.snapshot.collectible, receipt.snapshot.place.name);
  return v;
}

namespace {

SnapshotText::TravelLists travel_lists(const TravelState& t) {
  std::vector<TripReceiptView> receipts;
  for (const auto& trip : t.trips)
    if (trip.receipt) receipts.push_back(build_trip_receipt_view(*trip.receipt, trip.id));
  std::stable_sort(receipts.begin(), receipts.end(),
                   [](const auto& a, const auto& b) { return a.snapshot.endsAt > b.snapshot.endsAt; });
  // Each collectible's place: that of the first trip that found it.
  std::unordered_map<std::string_view, const std::string*> placeOf;
  if (!t.collectibles.empty())
    for (const auto& trip : t.trips)
      if (trip.collectible) placeOf.try_emplace(trip.collectible->id, &trip.place.name);
  static const std::string kNoPlace;
  std::vector<CollectibleView> collectibles;
  for (const auto& c : t.collectibles) {
    const auto found = placeOf.find(c.id);
    collectibles.push_back(build_collectible_view(c, found == placeOf.end() ? kNoPlace : *found->second));
  }
  std::stable_sort(collectibles.begin(), collectibles.end(),
                   [](const auto& a, const auto& b) { return a.firstAt > b.firstAt; });
  return {std::make_shared<const std::vector<TripReceiptView>>(std::move(receipts)),
          std::make_shared<const std::vector<CollectibleView>>(std::move(collectibles))};
}

}  // namespace

TravelView travel_view(const StoreData& doc, int64_t now, int64_t energy, int64_t vitality, uint32_t stage,
                       const std::string& stageName, std::optional<int64_t> nextStageVitality, SnapshotText* text) {
  const auto& t = doc.travel;
  TravelView v;
  v.enabled = t.settings.enabled;
  v.desktopReceipt = t.settings.desktopReceipt;
  v.introSeen = t.settings.introSeen;
  if (t.home) {
    const auto& h = *t.home;
    v.home = HomeView{h.label, h.city, h.region, h.country, h.lat, h.lon, h.source};
  }
  v.todayVitality = vitality;
  v.cumulativeVitality = energy;
  v.stage = stage;
  v.stageName = stageName;
  v.nextStageVitality = nextStageVitality;
  if (t.home) {
    v.candidates = build_trip_candidates(*t.home, stage, t.candidates, is_first_trip(t.trips));
  }
  if (t.active) {
    const auto& a = *t.active;
    TripView tv;
    tv.id = a.id;
    tv.place = a.place;
    tv.band = a.band;
    tv.distanceM = a.distanceM;
    tv.bearingDeg = a.bearingDeg;
    tv.cost = a.cost;
    tv.startedAt = a.startedAt;
    tv.endsAt = a.endsAt;
    tv.durationMs = sat_sub(a.endsAt, a.startedAt);
    tv.status = (a.status == "away" && now >= a.endsAt) ? "due" : a.status;
    tv.experience = a.experience;
    if (a.collectible) tv.collectible = build_collectible_view(*a.collectible, a.place.name);
    if (a.receipt) tv.receipt = build_trip_receipt_view(*a.receipt, a.id);
    tv.visitNo = a.visitNo;
    tv.todayLeftAtReturn = a.todayLeftAtReturn;
    tv.growthAtReturn = a.growthAtReturn;
    tv.originLabel = a.origin ? a.origin->label : "";
    tv.route = a.route;
    v.active = std::move(tv);
  }
  auto lists = text ? text->travel_lists(t.trips, t.collectibles, [&] { return travel_lists(t); }) : travel_lists(t);
  v.receipts = std::move(lists.receipts);
  v.collectibles = std::move(lists.collectibles);
  return v;
}

AiView ai_view(const HostRuntime& rt, const StoreData& doc, int64_t now, bool eventsInTimeOrder) {
  AiView v;
  const auto& ai = doc.settings.ai;
  v.ready = ai.enabled && is_ai_configured(ai);
  v.provider = std::string(enum_name(ai.provider));
  v.behaviorProfile = summarize_recent_mood(doc, now, eventsInTimeOrder);
  const auto& ctx = doc.context;
  auto& cv = v.contextView;
  cv.enabled = doc.settings.privacy.detectionEnabled && doc.settings.privacy.contextSignalsEnabled;
  const auto& m = rt.moment;
  cv.vector = ContextVectorView{m.visualLoad, m.cognitiveLoad, m.bodyLoad, m.windowOpenness, m.rhythmDrift};
  auto base = build_context_baseline(ctx.slots, v.behaviorProfile.avgOffworkHour);
  cv.baseline = ContextBaselineView{base.sampleDays, base.typicalOffworkHour, base.medianUnbrokenMin,
                                    base.normalSwitchPer10m, base.avgSlotActiveMin};
  cv.timingCue = m.timingCue;
  cv.restHint = m.restHint;
  cv.mobileMode = rt.mobile;
  cv.afterSunset = rt.afterSunset;
  if (ctx.policyBias && ctx.policyBias->expiresAt > now && !ctx.policyBias->reason.empty())
    cv.policyReason = ctx.policyBias->reason;
  cv.feedbackSamples = ctx.weights.samples;
  const auto& st = doc.ai;
  v.memories = st.memories;
  for (const auto& s : st.suggestions)
    if (!s.dismissed && !s.applied) v.suggestions.push_back(s);
  if (st.ambientCache && st.ambientCache->date == local_date_key(now)) v.ambientCache = st.ambientCache;
  v.lastMemoryRefreshAt = st.lastMemoryRefreshAt;
  v.lastError = st.lastError;
  return v;
}

ReceiptStateView receipt_state_view(const HostRuntime& rt, const StoreData& doc, int64_t now, uint8_t cutoff) {
  ReceiptStateView v;
  if (rt.receiptTripId) {
    for (const auto& trip : doc.travel.trips) {
      if (trip.id == *rt.receiptTripId && trip.receipt) {
        v.receipt = build_trip_receipt_view(*trip.receipt, trip.id);
        break;
      }
    }
  }
  v.daily = rt.receipt;
  v.weekly = rt.weeklyReceipt;
  v.active = rt.receiptShowing;
  if (v.active && !v.receipt && !v.daily) v.active = rt.weeklyReceipt.has_value();
  v.queued = rt.receiptQueued;
  v.offworkPrintedToday = doc.offworkPrintedOn && *doc.offworkPrintedOn == logical_day_key(now, cutoff);
  return v;
}

}  // namespace tide
