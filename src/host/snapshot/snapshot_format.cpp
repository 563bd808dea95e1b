// How the snapshot is written: every view record declares its keys once,
// in the order the page reads them; the record engine writes them compactly
// (absent values as null, non-finite floats as null).
#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>

#include "host/snapshot/snapshot.h"
#include "store/record.h"

namespace tide {

// The key text and the member pointer are paired by hand, so renaming a member leaves the written
// key as it was, while changing the string changes what the page must read. The position in the
// list is the position in the output.
template <>
struct RecordInfo<JourneyView> {
  static constexpr std::string_view name = "JourneyView";
  static constexpr auto fields = field_list(
      required_field("id", &JourneyView::id), required_field("kind", &JourneyView::kind),
      required_field("title", &JourneyView::title), required_field("place", &JourneyView::place),
      required_field("summary", &JourneyView::summary), required_field("entryHint", &JourneyView::entryHint),
      required_field("unlocked", &JourneyView::unlocked), required_field("available", &JourneyView::available),
      required_field("completed", &JourneyView::completed), required_field("step", &JourneyView::step),
      required_field("stepCount", &JourneyView::stepCount), required_field("prompt", &JourneyView::prompt),
      required_field("choices", &JourneyView::choices), required_field("result", &JourneyView::result),
      required_field("souvenir", &JourneyView::souvenir), required_field("nextPreview", &JourneyView::nextPreview),
      required_field("started", &JourneyView::started), required_field("startedAt", &JourneyView::startedAt),
      required_field("trail", &JourneyView::trail));
};

template <>
struct RecordInfo<CareStatusItem> {
  static constexpr std::string_view name = "CareStatusItem";
  static constexpr auto fields = field_list(
      required_field("enabled", &CareStatusItem::enabled), required_field("percent", &CareStatusItem::percent),
      required_field("intervalMin", &CareStatusItem::intervalMin),
      required_field("lastConfirmedAt", &CareStatusItem::lastConfirmedAt),
      required_field("elapsedMs", &CareStatusItem::elapsedMs), required_field("recorded", &CareStatusItem::recorded));
};

template <>
struct RecordInfo<CareView> {
  static constexpr std::string_view name = "CareView";
  static constexpr auto fields = field_list(
      required_field("items", &CareView::items), required_field("aggregate", &CareView::aggregate),
      required_field("displayPercent", &CareView::displayPercent),
      required_field("enabledCount", &CareView::enabledCount), required_field("counting", &CareView::counting),
      required_field("modeLabel", &CareView::modeLabel), required_field("mode", &CareView::mode),
      required_field("recommendation", &CareView::recommendation), required_field("dueTypes", &CareView::dueTypes),
      required_field("firstRecord", &CareView::firstRecord), required_field("isFull", &CareView::isFull),
      required_field("lastCountedAt", &CareView::lastCountedAt));
};

template <>
struct RecordInfo<WaterView> {
  static constexpr std::string_view name = "WaterView";
  static constexpr auto fields =
      field_list(required_field("todayMl", &WaterView::todayMl), required_field("goalMl", &WaterView::goalMl));
};

template <>
struct RecordInfo<TotalsView> {
  static constexpr std::string_view name = "TotalsView";
  static constexpr auto fields = field_list(
      required_field("energy", &TotalsView::energy), required_field("xp", &TotalsView::xp),
      required_field("bond", &TotalsView::bond), required_field("stage", &TotalsView::stage),
      required_field("stageName", &TotalsView::stageName), required_field("nextStageXp", &TotalsView::nextStageXp),
      required_field("todayVitality", &TotalsView::todayVitality),
      required_field("nextStageVitality", &TotalsView::nextStageVitality));
};

template <>
struct RecordInfo<CapabilitiesView> {
  static constexpr std::string_view name = "CapabilitiesView";
  static constexpr auto fields = field_list(required_field("notifications", &CapabilitiesView::notifications),
                                            required_field("detection", &CapabilitiesView::detection),
                                            required_field("autostart", &CapabilitiesView::autostart),
                                            required_field("tray", &CapabilitiesView::tray));
};

template <>
struct RecordInfo<CareRewards> {
  static constexpr std::string_view name = "CareRewards";
  static constexpr auto fields =
      field_list(required_field("energy", &CareRewards::energy), required_field("xp", &CareRewards::xp),
                 required_field("bond", &CareRewards::bond));
};

template <>
struct RecordInfo<CareCharge> {
  static constexpr std::string_view name = "CareCharge";
  static constexpr auto fields =
      field_list(required_field("eventId", &CareCharge::eventId), required_field("from", &CareCharge::from),
                 required_field("to", &CareCharge::to), required_field("delta", &CareCharge::delta),
                 required_field("at", &CareCharge::at), required_field("types", &CareCharge::types),
                 required_field("granted", &CareCharge::granted), required_field("rewards", &CareCharge::rewards));
};

template <>
struct RecordInfo<Celebration> {
  static constexpr std::string_view name = "Celebration";
  static constexpr auto fields =
      field_list(required_field("eventId", &Celebration::eventId), required_field("at", &Celebration::at));
};

template <>
struct RecordInfo<CarePrompt> {
  static constexpr std::string_view name = "CarePrompt";
  static constexpr auto fields = field_list(
      required_field("id", &CarePrompt::id), required_field("kinds", &CarePrompt::kinds),
      required_field("types", &CarePrompt::types), required_field("recommended", &CarePrompt::recommended),
      required_field("at", &CarePrompt::at), required_field("message", &CarePrompt::message),
      required_field("timingCue", &CarePrompt::timingCue), required_field("restHint", &CarePrompt::restHint));
};

template <>
struct RecordInfo<CloudPreviewView> {
  static constexpr std::string_view name = "CloudPreviewView";
  static constexpr auto fields =
      field_list(required_field("id", &CloudPreviewView::id), required_field("action", &CloudPreviewView::action),
                 required_field("position", &CloudPreviewView::position));
};

template <>
struct RecordInfo<CloudView> {
  static constexpr std::string_view name = "CloudView";
  static constexpr auto fields =
      field_list(required_field("active", &CloudView::active), required_field("position", &CloudView::position),
                 required_field("preview", &CloudView::preview));
};

template <>
struct RecordInfo<UndoView> {
  static constexpr std::string_view name = "UndoView";
  static constexpr auto fields =
      field_list(required_field("eventId", &UndoView::eventId), required_field("at", &UndoView::at),
                 required_field("types", &UndoView::types), required_field("from", &UndoView::from),
                 required_field("to", &UndoView::to), required_field("label", &UndoView::label));
};

template <>
struct RecordInfo<CollectionItemView> {
  static constexpr std::string_view name = "CollectionItemView";
  static constexpr auto fields = field_list(
      required_field("id", &CollectionItemView::id), required_field("kind", &CollectionItemView::kind),
      required_field("title", &CollectionItemView::title), required_field("text", &CollectionItemView::text),
      required_field("at", &CollectionItemView::at), required_field("sourceId", &CollectionItemView::sourceId),
      required_field("souvenir", &CollectionItemView::souvenir));
};

// GrowthView is one of the two records that SnapshotText takes field by field: each entry here
// gets its own kept text and revision, and patch can send one entry without the others.
// take_fields reads an entry through its single `member` pointer, so an entry added here has to
// offer one.
template <>
struct RecordInfo<GrowthView> {
  static constexpr std::string_view name = "GrowthView";
  static constexpr auto fields = field_list(required_field("stageExperiences", &GrowthView::stageExperiences),
                                            required_field("journeys", &GrowthView::journeys),
                                            required_field("collection", &GrowthView::collection),
                                            required_field("nextPreview", &GrowthView::nextPreview));
};

template <>
struct RecordInfo<RhythmView> {
  static constexpr std::string_view name = "RhythmView";
  static constexpr auto fields =
      field_list(required_field("days", &RhythmView::days), required_field("weekActiveMs", &RhythmView::weekActiveMs),
                 required_field("currentStreakMs", &RhythmView::currentStreakMs),
                 required_field("level", &RhythmView::level), required_field("eveningHint", &RhythmView::eveningHint),
                 required_field("threeDayHigh", &RhythmView::threeDayHigh));
};

template <>
struct RecordInfo<BackupInfo> {
  static constexpr std::string_view name = "BackupInfo";
  static constexpr auto fields =
      field_list(required_field("writable", &BackupInfo::writable), required_field("schema", &BackupInfo::schema),
                 required_field("lastBackupAt", &BackupInfo::lastBackupAt),
                 required_field("saveFailure", &BackupInfo::saveFailure),
                 required_field("storage", &BackupInfo::storage));
};

template <>
struct RecordInfo<HomeView> {
  static constexpr std::string_view name = "HomeView";
  static constexpr auto fields =
      field_list(required_field("label", &HomeView::label), required_field("city", &HomeView::city),
                 required_field("region", &HomeView::region), required_field("country", &HomeView::country),
                 required_field("lat", &HomeView::lat), required_field("lon", &HomeView::lon),
                 required_field("source", &HomeView::source));
};

template <>
struct RecordInfo<CollectibleView> {
  static constexpr std::string_view name = "CollectibleView";
  static constexpr auto fields = field_list(
      required_field("id", &CollectibleView::id), required_field("placeId", &CollectibleView::placeId),
      required_field("placeName", &CollectibleView::placeName), required_field("name", &CollectibleView::name),
      required_field("family", &CollectibleView::family), required_field("text", &CollectibleView::text),
      required_field("firstAt", &CollectibleView::firstAt), required_field("visitCount", &CollectibleView::visitCount));
};

// The receipt is written flat: nested_field goes through two member pointers, first to the
// receipt's `snapshot` and then to a member of it, so the page finds `lines` or `cost` next to
// `id` and sees no inner object.
template <>
struct RecordInfo<TripReceiptView> {
  static constexpr std::string_view name = "TripReceiptView";
  // `collectible` belongs to the receipt itself although it stands among keys taken from the inner
  // record. Output follows this list and not where a value is stored, so the two kinds of entry
  // may be mixed freely.
  static constexpr auto fields = field_list(
      required_field("no", &TripReceiptView::no), required_field("tripId", &TripReceiptView::tripId),
      required_field("printedAt", &TripReceiptView::printedAt), required_field("tornAt", &TripReceiptView::tornAt),
      nested_field("lines", &TripReceiptView::snapshot, &ReceiptSnapshot::lines),
      nested_field("place", &TripReceiptView::snapshot, &ReceiptSnapshot::place),
      nested_field("distanceM", &TripReceiptView::snapshot, &ReceiptSnapshot::distanceM),
      nested_field("bearingDeg", &TripReceiptView::snapshot, &ReceiptSnapshot::bearingDeg),
      nested_field("cost", &TripReceiptView::snapshot, &ReceiptSnapshot::cost),
      nested_field("todayLeft", &TripReceiptView::snapshot, &ReceiptSnapshot::todayLeft),
      nested_field("growth", &TripReceiptView::snapshot, &ReceiptSnapshot::growth),
      nested_field("startedAt", &TripReceiptView::snapshot, &ReceiptSnapshot::startedAt),
      nested_field("endsAt", &TripReceiptView::snapshot, &ReceiptSnapshot::endsAt),
      nested_field("originLabel", &TripReceiptView::snapshot, &ReceiptSnapshot::originLabel),
      nested_field("originSource", &TripReceiptView::snapshot, &ReceiptSnapshot::originSource),
      nested_field("experience", &TripReceiptView::snapshot, &ReceiptSnapshot::experience),
      required_field("collectible", &TripReceiptView::collectible),
      nested_field("visitNo", &TripReceiptView::snapshot, &ReceiptSnapshot::visitNo),
      nested_field("band", &TripReceiptView::snapshot, &ReceiptSnapshot::band),
      nested_field("durationMs", &TripReceiptView::snapshot, &ReceiptSnapshot::durationMs),
      nested_field("weather", &TripReceiptView::snapshot, &ReceiptSnapshot::weather));
};

template <>
struct RecordInfo<TripView> {
  static constexpr std::string_view name = "TripView";
  static constexpr auto fields = field_list(
      required_field("id", &TripView::id), required_field("place", &TripView::place),
      required_field("band", &TripView::band), required_field("distanceM", &TripView::distanceM),
      required_field("bearingDeg", &TripView::bearingDeg), required_field("cost", &TripView::cost),
      required_field("startedAt", &TripView::startedAt), required_field("endsAt", &TripView::endsAt),
      required_field("durationMs", &TripView::durationMs), required_field("status", &TripView::status),
      required_field("experience", &TripView::experience), required_field("collectible", &TripView::collectible),
      required_field("receipt", &TripView::receipt), required_field("visitNo", &TripView::visitNo),
      required_field("todayLeftAtReturn", &TripView::todayLeftAtReturn),
      required_field("growthAtReturn", &TripView::growthAtReturn),
      required_field("originLabel", &TripView::originLabel), required_field("route", &TripView::route));
};

// Like GrowthView, this record is taken field by field, so a change to one entry lets patch leave
// out the texts of the others. Entries are read through a plain `member` pointer there, which
// rules out moving a nested_field into this list without changing take_fields.
template <>
struct RecordInfo<TravelView> {
  static constexpr std::string_view name = "TravelView";
  static constexpr auto fields = field_list(
      required_field("enabled", &TravelView::enabled), required_field("desktopReceipt", &TravelView::desktopReceipt),
      required_field("introSeen", &TravelView::introSeen), required_field("home", &TravelView::home),
      required_field("todayVitality", &TravelView::todayVitality),
      required_field("cumulativeVitality", &TravelView::cumulativeVitality),
      required_field("stage", &TravelView::stage), required_field("stageName", &TravelView::stageName),
      required_field("nextStageVitality", &TravelView::nextStageVitality),
      required_field("maxDistanceM", &TravelView::maxDistanceM), required_field("scope", &TravelView::scope),
      required_field("candidates", &TravelView::candidates), required_field("active", &TravelView::active),
      required_field("receipts", &TravelView::receipts), required_field("collectibles", &TravelView::collectibles));
};

template <>
struct RecordInfo<ReceiptStateView> {
  static constexpr std::string_view name = "ReceiptStateView";
  static constexpr auto fields = field_list(
      required_field("active", &ReceiptStateView::active), required_field("queued", &ReceiptStateView::queued),
      required_field("receipt", &ReceiptStateView::receipt), required_field("daily", &ReceiptStateView::daily),
      required_field("weekly", &ReceiptStateView::weekly),
      required_field("offworkPrintedToday", &ReceiptStateView::offworkPrintedToday));
};

template <>
struct RecordInfo<BehaviorProfileView> {
  static constexpr std::string_view name = "BehaviorProfileView";
  static constexpr auto fields =
      field_list(required_field("sampleDays", &BehaviorProfileView::sampleDays),
                 required_field("avgActiveMin", &BehaviorProfileView::avgActiveMin),
                 required_field("avgOffworkHour", &BehaviorProfileView::avgOffworkHour),
                 required_field("waterConfirmRate", &BehaviorProfileView::waterConfirmRate),
                 required_field("eyesConfirmRate", &BehaviorProfileView::eyesConfirmRate),
                 required_field("movementConfirmRate", &BehaviorProfileView::movementConfirmRate),
                 required_field("snoozePeakHours", &BehaviorProfileView::snoozePeakHours),
                 required_field("strongestCare", &BehaviorProfileView::strongestCare),
                 required_field("weakestCare", &BehaviorProfileView::weakestCare),
                 required_field("recentMoodSummary", &BehaviorProfileView::recentMoodSummary));
};

template <>
struct RecordInfo<ContextVectorView> {
  static constexpr std::string_view name = "ContextVectorView";
  static constexpr auto fields = field_list(required_field("visualLoad", &ContextVectorView::visualLoad),
                                            required_field("cognitiveLoad", &ContextVectorView::cognitiveLoad),
                                            required_field("bodyLoad", &ContextVectorView::bodyLoad),
                                            required_field("windowOpenness", &ContextVectorView::windowOpenness),
                                            required_field("rhythmDrift", &ContextVectorView::rhythmDrift));
};

template <>
struct RecordInfo<ContextBaselineView> {
  static constexpr std::string_view name = "ContextBaselineView";
  static constexpr auto fields =
      field_list(required_field("sampleDays", &ContextBaselineView::sampleDays),
                 required_field("typicalOffworkHour", &ContextBaselineView::typicalOffworkHour),
                 required_field("medianUnbrokenMin", &ContextBaselineView::medianUnbrokenMin),
                 required_field("normalSwitchPer10m", &ContextBaselineView::normalSwitchPer10m),
                 required_field("avgSlotActiveMin", &ContextBaselineView::avgSlotActiveMin));
};

template <>
struct RecordInfo<ContextViewRec> {
  static constexpr std::string_view name = "ContextViewRec";
  static constexpr auto fields = field_list(
      required_field("enabled", &ContextViewRec::enabled), required_field("vector", &ContextViewRec::vector),
      required_field("baseline", &ContextViewRec::baseline), required_field("timingCue", &ContextViewRec::timingCue),
      required_field("restHint", &ContextViewRec::restHint), required_field("mobileMode", &ContextViewRec::mobileMode),
      required_field("afterSunset", &ContextViewRec::afterSunset),
      required_field("policyReason", &ContextViewRec::policyReason),
      required_field("feedbackSamples", &ContextViewRec::feedbackSamples));
};

template <>
struct RecordInfo<AiView> {
  static constexpr std::string_view name = "AiView";
  static constexpr auto fields = field_list(
      required_field("ready", &AiView::ready), required_field("provider", &AiView::provider),
      required_field("behaviorProfile", &AiView::behaviorProfile), required_field("memories", &AiView::memories),
      required_field("suggestions", &AiView::suggestions), required_field("ambientCache", &AiView::ambientCache),
      required_field("lastMemoryRefreshAt", &AiView::lastMemoryRefreshAt),
      required_field("lastError", &AiView::lastError), required_field("contextView", &AiView::contextView));
};

// The index of an entry here is also its slot in taken_, texts_ and fields_, and in the revision
// lists that revisions gives out and patch receives. A new entry is compared and sent as one whole
// text unless its type has a branch of its own in SnapshotText::take.
template <>
struct RecordInfo<Snapshot> {
  static constexpr std::string_view name = "Snapshot";
  static constexpr auto fields = field_list(
      required_field("version", &Snapshot::version), required_field("settings", &Snapshot::settings),
      required_field("userCityMatch", &Snapshot::userCityMatch),
      required_field("care", &Snapshot::care), required_field("water", &Snapshot::water),
      required_field("activity", &Snapshot::activity), required_field("runtime", &Snapshot::runtime),
      required_field("events", &Snapshot::events), required_field("segments", &Snapshot::segments),
      required_field("totals", &Snapshot::totals), required_field("pet", &Snapshot::pet),
      required_field("guide", &Snapshot::guide), required_field("away", &Snapshot::away),
      required_field("capabilities", &Snapshot::capabilities), required_field("charge", &Snapshot::charge),
      required_field("celebration", &Snapshot::celebration), required_field("prompt", &Snapshot::prompt),
      required_field("cloud", &Snapshot::cloud), required_field("undo", &Snapshot::undo),
      required_field("onboardingDone", &Snapshot::onboardingDone), required_field("appVersion", &Snapshot::appVersion),
      required_field("now", &Snapshot::now), required_field("goals", &Snapshot::goals),
      required_field("goalNudges", &Snapshot::goalNudges), required_field("reflections", &Snapshot::reflections),
      required_field("growth", &Snapshot::growth), required_field("rhythm", &Snapshot::rhythm),
      required_field("backup", &Snapshot::backup), required_field("schema", &Snapshot::schema),
      required_field("displayCollectionId", &Snapshot::displayCollectionId),
      required_field("activeJourneyId", &Snapshot::activeJourneyId),
      required_field("journeyIdentityResolved", &Snapshot::journeyIdentityResolved),
      required_field("travel", &Snapshot::travel), required_field("receipt", &Snapshot::receipt),
      required_field("ai", &Snapshot::ai));
};

// Writes everything anew from the records and keeps nothing between calls. SnapshotText::text puts
// the same form together by hand, so a change in how the record writer frames an object has to be
// matched there. The RecordInfo specializations must stand above this line, because this call is
// what first puts them to use.
std::string write_snapshot(const Snapshot& snapshot) { return write_compact(snapshot); }

namespace {

// Changes remembered for each list. A page whose revision has dropped out of the history gets the
// whole list in place of a splice.
constexpr std::size_t kSpliceHistory = 64;
// Snapshot versions whose revisions are remembered. The oldest goes first, and revisions_of then
// has no answer for it.
constexpr std::size_t kTakingsKept = 32;

// The lists whose order is followed, and by what.
template <class T>
constexpr bool kOrdered = false;
// Setting this for a type makes take_list keep `descents` for its list, which needs a `startTime`
// in the record. A count of zero means the list runs in start order; equal times are no descent,
// since the comparison is strict.
template <>
constexpr bool kOrdered<CareEvent> = true;

// The records in [from, to) that start before the one ahead of them.
template <class T>
std::size_t descents_in(const std::vector<T>& v, std::size_t from, std::size_t to) {
  // Index i stands for the pair (i - 1, i), so counting starts at 1 at the earliest and `to` may
  // lie past the end. With 5 records, 2 kept in front and 2 at the back, take_list asks for [2,
  // 4): the pairs (1, 2) and (2, 3), which are the two that touch the changed record 2.
  std::size_t n = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, v.size()); ++i)
    if (v[i].startTime < v[i - 1].startTime) ++n;
  return n;
}

// Takes the list record by record: the records kept at the front and at the
// back are left alone and only the stretch between is written again (and
// copied into the kept records, which are copied first while a snapshot
// still shares them).
// With `known`, the records kept at the front and back since the list was
// taken last are known to be equal, and only the stretch between is compared.
template <class T>
void take_list(const std::vector<T>& v, SnapshotText::List<T>& b, uint64_t& nextRevision,
               std::optional<ListChange> known = std::nullopt) {
  // A list handed out by keep comes back this way when the snapshot is taken. Nothing is compared
  // then, and `source` stands, so the next keep can still ask for the changes since. It also means
  // that `v` and the kept vector are distinct below, which the insert from `v` into it relies on.
  if (b.value.get() == &v) return;  // the kept records themselves
  const std::vector<T>& kept = *b.value;
  const std::size_t n0 = kept.size();
  const std::size_t n1 = v.size();
  // p counts the equal records at the front and s those at the back. Going from A B C D to A B X C
  // D gives p = 2 and s = 2, so only X is written.
  std::size_t p = 0;
  std::size_t s = 0;
  // From here the contents no longer answer to a known RecordList revision. The keep that takes
  // such a list sets `source` again afterwards; after a take from another vector it stays 0, and
  // the next keep compares the records in full.
  b.source = 0;
  if (b.valid && known) {
    // The counts are cut to what both lists can hold, and the back may not reach into the front.
    // With front 5, back 4 and 6 records now, p is 5 and s at most 1. Records inside these counts
    // are not compared, so counts that are too large would leave old records and texts in place.
    p = std::min({known->front, n0, n1});
    s = std::min({known->back, n0 - p, n1 - p});
  }
  // The kept front and back grow from wherever `known` left them. The back stops at n0 - p and n1
  // - p, so repeated equal records are not counted twice: A A becoming A A A gives p = 2 and s =
  // 0, one record added at the end.
  if (b.valid) {
    while (p < n0 && p < n1 && kept[p] == v[p]) ++p;
    // An unchanged list keeps its revision, its texts and its vector, so patch leaves it out. This
    // return has to come before the copy below, or equal lists would be copied for nothing.
    if (p == n0 && p == n1) return;
    while (s < n0 - p && s < n1 - p && kept[n0 - 1 - s] == v[n1 - 1 - s]) ++s;
  }
  if (b.value.use_count() > 1) b.value = std::make_shared<std::vector<T>>(kept);
  // From here on the records kept are read from `value`: once copied, the
  // vector `kept` names belongs to snapshots another thread may let go of.
  std::vector<T>& value = *b.value;
  // On a first take there are no texts that match `value`, so whatever it holds is dropped and all
  // of `v` counts as the changed stretch, with p and s still 0.
  if (!b.valid) {
    value.clear();
    b.items.clear();
    b.bytes = 0;
  }
  // The old stretch is [at, oldEnd) and the new one [at, newEnd). Removing record 2 of 6 gives p =
  // 2 and s = 3, hence [2, 3) and [2, 2): one record out and none in.
  const auto at = static_cast<std::ptrdiff_t>(p);
  const auto oldEnd = static_cast<std::ptrdiff_t>(b.valid ? n0 - s : 0);
  const auto newEnd = static_cast<std::ptrdiff_t>(n1 - s);
  // The order between records both kept stands: only the pairs that touch
  // the changed stretch are counted again.
  if constexpr (kOrdered<T>) b.descents = b.valid ? b.descents - descents_in(value, p, n0 - s + 1) : 0;
  // `bytes` is the sum of the sizes in `items`. The old stretch has to be taken off before the
  // loop below, which moves some of these texts away and leaves their sizes meaningless.
  for (auto i = at; i < oldEnd; ++i) b.bytes -= b.items[static_cast<std::size_t>(i)].size();
  std::vector<std::string> written(static_cast<std::size_t>(newEnd - at));
  // A record of the stretch that was there before, unchanged (found by its
  // id: a merge puts records in among the kept ones), keeps its text.
  std::unordered_map<std::string_view, std::size_t> before;
  // Reuse by id is compiled in only for records whose `id` can be viewed as a string. For the
  // others the whole stretch is written again.
  if constexpr (requires(const T& x) { std::string_view(x.id); }) {
    if (b.valid && oldEnd > at && newEnd > at) {
      // The keys are views into the ids in `value`, so lookups must be finished before the records
      // there are assigned over. When an id occurs twice in the old stretch, the first one is the
      // one found.
      before.reserve(static_cast<std::size_t>(oldEnd - at));
      for (auto i = at; i < oldEnd; ++i)
        before.try_emplace(value[static_cast<std::size_t>(i)].id, static_cast<std::size_t>(i));
    }
  }
  for (auto i = at; i < newEnd; ++i) {
    std::string& text = written[static_cast<std::size_t>(i - at)];
    const T& record = v[static_cast<std::size_t>(i)];
    if constexpr (requires(const T& x) { std::string_view(x.id); }) {
      // The id only finds a candidate; the records must also be equal, since a record edited under
      // the same id needs a new text.
      if (auto it = before.find(record.id); it != before.end() && value[it->second] == record) {
        text = std::move(b.items[it->second]);  // the old stretch's texts go below
        // The text has been moved out, so the entry must go: a second record with the same id
        // would otherwise pick up the emptied string. It is written afresh instead.
        before.erase(it);
        b.bytes += text.size();
        continue;
      }
    }
    record_detail::write<false>(text, record, 2);
    b.bytes += text.size();
  }
  // Records changed in place keep their slots: assigned, not moved about.
  const auto common = std::min(oldEnd, newEnd);
  // Slots that both stretches have are assigned first, then the surplus is erased or the missing
  // records inserted. With the old stretch [1, 2) and the new one [1, 3), slot 1 is assigned and
  // one record goes in at 2.
  std::copy(v.begin() + at, v.begin() + common, value.begin() + at);
  if (oldEnd > newEnd)
    value.erase(value.begin() + newEnd, value.begin() + oldEnd);
  else
    value.insert(value.begin() + common, v.begin() + common, v.begin() + newEnd);
  // The texts get the same splice as the records. Afterwards items[i] is the text of value[i]
  // again, which the next take relies on when it reuses texts by index.
  b.items.erase(b.items.begin() + at, b.items.begin() + oldEnd);
  b.items.insert(b.items.begin() + at, std::make_move_iterator(written.begin()),
                 std::make_move_iterator(written.end()));
  // The counterpart of the subtraction above, now over the new stretch and the pairs at its two
  // edges. Both halves must cover the same edges, or the count drifts with each change.
  if constexpr (kOrdered<T>) b.descents += descents_in(value, p, n1 - s + 1);
  // All lists, fields and blocks draw from the one counter, so a later change has a higher number
  // wherever it happened. Zero is left to mean that something was not taken yet.
  const uint64_t revision = nextRevision++;
  if (b.valid) {
    // Each entry leads from the revision before to the one after, so the history is an unbroken
    // chain ending at the current revision. splice_since depends on that when it combines
    // everything from one entry to the end.
    b.history.push_back(SnapshotText::ListText::Splice{b.revision, revision, n0, p, s});
    if (b.history.size() > kSpliceHistory) b.history.pop_front();
  } else {
    // There is no earlier revision that a page could be brought forward from.
    b.history.clear();
  }
  b.valid = true;
  b.revision = revision;
  // Only the joined text is out of date; `whole` builds it again when it is asked for, from the
  // texts in `items`.
  b.textValid = false;
}

template <class T>
SharedList<T> keep_list(const std::vector<T>& v, SnapshotText::List<T>& b, uint64_t& nextRevision) {
  // The vector returned is the kept one itself. A snapshot that carries it makes the later take
  // stop at the address check, and holding it makes the next change go to a copy, so the
  // snapshot's records stay as they were.
  take_list(v, b, nextRevision);
  return b.value;
}

// Takes a view field by field; answers whether any field's text changed.
template <class T>
bool take_fields(const T& value, SnapshotText::FieldTexts& f, std::string& scratch, uint64_t& nextRevision) {
  constexpr std::size_t n = record_detail::field_count<T>();
  // The field count is fixed by the type, so these calls change the sizes only on the first take.
  // The zero revisions they bring in mark fields that have no text yet.
  f.texts.resize(n);
  f.revisions.resize(n, 0);
  f.shared.resize(n);
  bool changed = false;
  record_detail::for_each_field<T>([&](auto J) {
    const auto& field = field_at<J()>(RecordInfo<T>::fields);
    const auto& member = value.*(field.member);
    // For shared lists the same pointer counts as the same contents, which holds only while a list
    // is not altered after being handed out. The return leaves the lambda for this one field; the
    // others still run.
    if constexpr (record_detail::is_shared<std::remove_cvref_t<decltype(member)>>::value) {
      // The very list written last time: its text stands.
      if (f.revisions[J()] != 0 && f.shared[J()] == member) return;
      // The list itself is held and not merely its address. It thus stays alive, and a new list
      // cannot turn up at the same address and be mistaken for it.
      f.shared[J()] = member;
    }
    // The text includes the key and colon, so take and patch can join field texts with commas and
    // nothing more.
    scratch.clear();
    scratch += '"';
    scratch.append(field.key);
    scratch += "\":";
    record_detail::write<false>(scratch, value.*(field.member), 2);
    // A list at a new address may still give the same text, and then the field keeps its revision.
    // The swap leaves the old text in `scratch`, whose storage serves the next field.
    if (f.revisions[J()] == 0 || f.texts[J()] != scratch) {
      f.texts[J()].swap(scratch);
      f.revisions[J()] = nextRevision++;
      changed = true;
    }
  });
  return changed;
}

// The records to put in place of what a page holds of a list at revision
// `held`: one splice that covers every change since, found from the kept
// changes (the records kept at the front and back by all of them are kept).
struct ListSplice {
  std::size_t front = 0;  // records kept at the front, and at the back
  std::size_t back = 0;
  std::size_t end = 0;  // the records to put between: [front, end) of the list now
};

std::optional<ListSplice> splice_since(const SnapshotText::ListText& list, uint64_t held) {
  // Only an exact match will do. A revision that is too old, or that this list did not have, gives
  // no splice, and patch then sends the whole list.
  auto it = std::find_if(list.history.begin(), list.history.end(),
                         [held](const SnapshotText::ListText::Splice& s) { return s.before == held; });
  if (it == list.history.end()) return std::nullopt;
  // What every change left alone is the smallest front and the smallest back. Say 10 records get
  // one appended (front 10, back 0) and then record 3 changes (front 3, back 7): together front 3
  // and back 0, so records 3 to 10 of the 11 are sent.
  std::size_t prefix = it->prefix;
  std::size_t suffix = it->suffix;
  for (auto next = it; next != list.history.end(); ++next) {
    prefix = std::min(prefix, next->prefix);
    suffix = std::min(suffix, next->suffix);
  }
  // `suffix` is no more than the last change kept at the back, so the subtraction cannot go below
  // zero and `end` is not less than `front`.
  return ListSplice{prefix, suffix, list.items.size() - suffix};
}

}  // namespace

// The joined text is kept after the first call, although the method is const, and stands until
// take_list marks it out of date.
const std::string& SnapshotText::ListText::whole() const {
  if (!textValid) {
    text.clear();
    // Room for the texts, a comma for each and the two brackets, so joining a long list does not
    // grow the string step by step. An empty list gives [].
    text.reserve(bytes + items.size() + 2);
    text += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) text += ',';
      text += items[i];
    }
    text += ']';
    textValid = true;
  }
  return text;
}

// Brings the kept texts up to date with `s`, choosing the method by the field's type, and gives a
// new revision only to what reads differently. text, patch and revisions work from what the latest
// call left here.
void SnapshotText::take(const Snapshot& s) {
  constexpr std::size_t kFields = record_detail::field_count<Snapshot>();
  // Sized before pointers to the elements are stored. The count is constant, so later calls do not
  // move anything and the pointers in taken_ stay good.
  taken_.resize(kFields);
  texts_.resize(kFields);
  fields_.resize(kFields);
  record_detail::for_each_field<Snapshot>([&](auto I) {
    const auto& f = field_at<I()>(RecordInfo<Snapshot>::fields);
    Taken& t = taken_[I()];
    t.key = f.key;
    const auto& member = s.*(f.member);
    using M = std::remove_cvref_t<decltype(member)>;
    auto kept = [&](const auto& records, auto& list) {
      take_list(*records, list, nextRevision_);
      // taken_ points into this object's own lists, texts and field texts, so these pointers hold
      // only while the object stays where it is.
      t.list = &list;
      t.revision = list.revision;
    };
    // The branch is picked by type and not by key. Two snapshot fields with the same list type
    // would be taken into the same kept list in turn, so a second one needs a list and a branch of
    // its own.
    if constexpr (std::is_same_v<M, SharedList<CareEvent>>) {
      kept(member, events_);
    } else if constexpr (std::is_same_v<M, SharedList<ActivitySegment>>) {
      kept(member, segments_);
    } else if constexpr (std::is_same_v<M, SharedList<Goal>>) {
      kept(member, goals_);
    } else if constexpr (std::is_same_v<M, SharedList<Reflection>>) {
      kept(member, reflections_);
    } else if constexpr (std::is_same_v<M, TravelView> || std::is_same_v<M, GrowthView>) {
      FieldTexts& ft = fields_[I()];
      std::string& text = texts_[I()];
      // take_fields has to run on each take, so it stands first in the condition. If no field
      // changed, the joined text and the revision stand.
      if (take_fields(member, ft, scratch_, nextRevision_) || t.revision == 0) {
        text.clear();
        text += '{';
        for (std::size_t j = 0; j < ft.texts.size(); ++j) {
          if (j > 0) text += ',';
          text += ft.texts[j];
        }
        text += '}';
        // Drawn after the fields' own revisions, so it is higher than all of them. If two fields
        // get 41 and 42, the block gets 43; a page holding 43 then needs only fields numbered
        // above 43, which is the test in patch.
        t.revision = nextRevision_++;
      }
      t.text = &text;
      t.fields = &ft;
    } else {
      // The remaining fields are compared by their written text, so a change that does not show in
      // the output gives no new revision. A first take counts as a change whatever the text is.
      scratch_.clear();
      record_detail::write<false>(scratch_, member, 1);
      std::string& text = texts_[I()];
      if (t.revision == 0 || text != scratch_) {
        text.swap(scratch_);
        t.revision = nextRevision_++;
      }
      t.text = &text;
    }
  });
  // A number's first take is the base for it: whatever a page holds under
  // that number was taken then or later, and what changed since the first
  // take covers what changed since any later one.
  if (std::none_of(recent_.begin(), recent_.end(), [&](const Taking& k) { return k.version == s.version; })) {
    // revisions() reads taken_, so this must follow the loop that fills it in.
    recent_.push_back(Taking{s.version, revisions()});
    if (recent_.size() > kTakingsKept) recent_.pop_front();
  }
}

SharedList<CareEvent> SnapshotText::keep(const RecordList<CareEvent>& list) {
  const uint64_t revision = list.revision();
  // The same revision means the same contents, so a call between changes costs no comparison and
  // gives back the vector already shared.
  if (events_.valid && events_.source == revision) return events_.value;
  // A `source` of 0 says the kept records did not come from this list at a known revision, so
  // there is nothing to ask changes for. Without an answer take_list compares from both ends by
  // itself.
  const auto known = events_.valid && events_.source != 0 ? list.changes_since(events_.source) : std::nullopt;
  take_list(list.items(), events_, nextRevision_, known);
  // Set after take_list, which resets it to 0. It records the revision read at the top, the one
  // these records belong to.
  events_.source = revision;
  return events_.value;
}
SharedList<ActivitySegment> SnapshotText::keep(const std::vector<ActivitySegment>& list) {
  // A plain vector carries no revision, so each call compares records from both ends to find the
  // changed stretch.
  return keep_list(list, segments_, nextRevision_);
}
SharedList<Goal> SnapshotText::keep(const std::vector<Goal>& list) { return keep_list(list, goals_, nextRevision_); }
SharedList<Reflection> SnapshotText::keep(const std::vector<Reflection>& list) {
  return keep_list(list, reflections_, nextRevision_);
}

std::string SnapshotText::text(bool lists) const {
  // The record writer's compact form of the Snapshot record, field by field.
  // A list whose whole text is not put together yet (it changed) is written
  // here record by record: a long history's is tens of megabytes, and the
  // page that asked has it only once.
  auto size_of = [lists](const Taken& t) -> std::size_t {
    // Each Taken has either `list` or `text` set, and a null `list` is how the two are told apart.
    // Without lists, two characters are enough for an empty array.
    if (!t.list) return t.text->size();
    if (!lists) return 2;
    return t.list->textValid ? t.list->text.size() : t.list->bytes + t.list->items.size() + 2;
  };
  std::size_t size = 2;
  // The 4 covers two quotes, a colon and a comma: the key care with a text of 10 characters counts
  // 4 + 10 + 4 = 18. The 2 at the start is for the braces.
  for (const Taken& t : taken_) size += t.key.size() + size_of(t) + 4;
  std::string out;
  out.reserve(size);
  out += '{';
  for (std::size_t i = 0; i < taken_.size(); ++i) {
    const Taken& t = taken_[i];
    if (i > 0) out += ',';
    out += '"';
    out.append(t.key);
    out += "\":";
    if (!t.list) {
      out += *t.text;
    } else if (!lists) {
      // The key stays with an empty array, so the object has the same keys whether or not the
      // lists are asked for.
      out += "[]";
    } else if (t.list->textValid) {
      out += t.list->text;
    } else {
      out += '[';
      // The joined text is not stored here, so `textValid` stays false and memory does not hold a
      // second copy of the list.
      for (std::size_t j = 0; j < t.list->items.size(); ++j) {
        if (j > 0) out += ',';
        out += t.list->items[j];
      }
      out += ']';
    }
  }
  out += '}';
  return out;
}

std::string SnapshotText::write(const Snapshot& s) {
  // This has to come first: text reads only what the last take left and does not look at the
  // snapshot.
  take(s);
  return text();
}

// One number per snapshot field, in the order the fields are declared. patch compares by position,
// so the list must be handed back in that order.
std::vector<uint64_t> SnapshotText::revisions() const {
  std::vector<uint64_t> out(taken_.size());
  for (std::size_t i = 0; i < taken_.size(); ++i) out[i] = taken_[i].revision;
  return out;
}

// Gives the revisions noted at the first take under this version, or nothing if the version was
// not taken or has since been dropped.
std::optional<std::vector<uint64_t>> SnapshotText::revisions_of(uint64_t version) const {
  for (const Taking& k : recent_)
    if (k.version == version) return k.revisions;
  return std::nullopt;
}

// Writes what a page holding the revisions in `held` lacks. A changed field goes out under exactly
// one of three headings: a splice of a list, the changed entries of a view, or a whole block.
// `base` is only written through; `held` alone decides what is sent.
std::string SnapshotText::patch(uint64_t base, const std::vector<uint64_t>& held, bool lists) const {
  std::string blocks;
  std::string fields;
  std::string splices;
  auto open = [](std::string& out, std::string_view key) {
    // The comma depends on the string being empty, so blocks, fields and splices each keep their
    // own separators.
    out += out.empty() ? "" : ",";
    out += '"';
    out.append(key);
    out += "\":";
  };
  for (std::size_t i = 0; i < taken_.size(); ++i) {
    const Taken& t = taken_[i];
    // A position missing from `held` counts as 0, never taken, and so leads to the whole block.
    const uint64_t had = i < held.size() ? held[i] : 0;
    // With `lists` off, changed lists are left out altogether, whereas text writes them as empty
    // arrays. A page patched this way still has its old list revisions.
    if (had == t.revision || (t.list && !lists)) continue;
    if (t.list && had != 0) {
      if (auto splice = splice_since(*t.list, had)) {
        open(splices, t.key);
        // The form is [front, back, [records]]: how many records to keep at each end of the list
        // the page has, and what goes between. Removing record 2 of 6 is written as [2,3,[]].
        splices += '[';
        splices += std::to_string(splice->front);
        splices += ',';
        splices += std::to_string(splice->back);
        splices += ",[";
        for (std::size_t j = splice->front; j < splice->end; ++j) {
          if (j > splice->front) splices += ',';
          splices += t.list->items[j];
        }
        splices += "]]";
        continue;
      }
    }
    // The upper bound matters: a number above the current revision tells nothing about which
    // fields the page has, so that case falls through to the whole block.
    if (t.fields && had != 0 && had < t.revision) {
      open(fields, t.key);
      fields += '{';
      bool first = true;
      for (std::size_t j = 0; j < t.fields->texts.size(); ++j) {
        // Field revisions and block revisions come from the same counter, so those at or below
        // `had` were already in the block the page holds.
        if (t.fields->revisions[j] <= had) continue;
        if (!first) fields += ',';
        first = false;
        fields += t.fields->texts[j];
      }
      fields += '}';
      continue;
    }
    // Reached for plain fields that changed, for lists whose history does not go back to `had`,
    // and for whatever the page has not held yet.
    open(blocks, t.key);
    blocks += t.block();
  }
  // `blocks` is written even when empty, the other two headings only when they have entries. With
  // nothing changed and base 12 the result is {"base":12,"blocks":{}}.
  std::string out = "{\"base\":" + std::to_string(base) + ",\"blocks\":{" + blocks + "}";
  if (!fields.empty()) out += ",\"fields\":{" + fields + "}";
  if (!splices.empty()) out += ",\"splices\":{" + splices + "}";
  out += '}';
  return out;
}

}  // namespace tide
