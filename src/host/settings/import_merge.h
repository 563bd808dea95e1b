// Applying a validated backup to the live document: the conflict rule, the
// "replace" step and the "merge". Pure functions over the records; `B` is the
// backup's data record, whose sections have the document's names and types.
#pragma once

#include <algorithm>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/care.h"
#include "core/growth.h"
#include "core/journeys.h"
#include "core/misc.h"
#include "store/store_data.h"

namespace tide {

struct ConflictChoice {
  std::string id;
  std::string mode;
};

inline constexpr size_t kImportMaxMemories = 12;
inline constexpr size_t kImportMaxSuggestions = 6;
inline constexpr size_t kImportMaxOutcomes = 120;
inline constexpr size_t kImportMaxSlots = 75;

// Ids of backup records whose first local twin differs, ascending.
std::vector<std::string> find_import_conflicts(const std::vector<CareEvent>& local,
                                               const std::vector<CareEvent>& incoming);
bool is_non_stage_journey(std::string_view id);
// The display souvenir and the active journey must name what is there.
void apply_import_reference_checks(StoreData& d);

namespace import_detail {

// The merge's care events and reward ledger (`chosen`: the valid choice for
// each conflicting id). Each record is found by its id through an index, so
// the cost follows the number of records, not local times imported.
void merge_events_and_ledger(StoreData& d, const std::vector<CareEvent>& incoming,
                             const std::vector<RewardEntry>& incomingLedger,
                             const std::map<std::string, std::string>& chosen,
                             const std::vector<std::string>& conflicts);

// Appends the records of `from` whose key `into` does not hold yet.
template <class T, class Key>
void append_new_by(std::vector<T>& into, const std::vector<T>& from, Key key) {
  std::unordered_set<std::decay_t<std::invoke_result_t<Key&, const T&>>> held;
  held.reserve(into.size() + from.size());
  for (const auto& x : into) held.insert(key(x));
  for (const auto& item : from)
    if (held.insert(key(item)).second) into.push_back(item);
}

template <class T>
void keep_last(std::vector<T>& v, size_t n) {
  if (v.size() > n) v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() - n));
}

inline void finish_common(StoreData& d) { d.travel.maxStage = std::max<uint64_t>(d.travel.maxStage, current_stage(d)); }

}  // namespace import_detail

// The sections a replace takes from the backup, set in `d` (whose settings
// the care meters follow, so a type switched off here stays off); every
// other section of `d` stays as it is.
template <class B>
void replace_sections(StoreData& d, const B& backup, int64_t now) {
  using namespace import_detail;
  d.care = backup.care;
  d.events = backup.events;
  d.ledger = backup.ledger;
  d.segments = backup.segments;
  d.pet = backup.pet;
  d.goals = backup.goals;
  d.reflections = backup.reflections;
  d.journeys = backup.journeys;
  d.discoveries = backup.discoveries;
  d.rhythm = backup.rhythm;
  d.displayCollectionId = backup.displayCollectionId;
  d.activeJourneyId = backup.activeJourneyId;
  d.journeyIdentityResolved = backup.journeyIdentityResolved;
  d.travel = backup.travel;
  d.ai = backup.ai;
  d.context = backup.context;
  d.runtime = RuntimeState{};
  d.guide.reset();
  d.away.reset();
  std::stable_sort(d.events.edit().begin(), d.events.edit().end(),
                   [](const CareEvent& a, const CareEvent& b) { return a.startTime < b.startTime; });
  std::stable_sort(d.segments.begin(), d.segments.end(),
                   [](const ActivitySegment& a, const ActivitySegment& b) { return a.start < b.start; });
  init_pet_life(d.pet, now);
  finish_common(d);
  if (d.ai.memories.size() > kImportMaxMemories) d.ai.memories.resize(kImportMaxMemories);
  if (d.ai.suggestions.size() > kImportMaxSuggestions) d.ai.suggestions.resize(kImportMaxSuggestions);
  if (d.ai.promptOutcomes.size() > kImportMaxOutcomes) d.ai.promptOutcomes.resize(kImportMaxOutcomes);
  keep_last(d.context.slots, kImportMaxSlots);
  d.care = sync_care_items_with_settings(d.care, d.settings.care, now);
  apply_import_reference_checks(d);
}

// Exchanges the sections replace_sections sets between two documents: a
// replace built on a copy goes into the document in one short step, and the
// sections it replaced come out, to be freed later.
inline void swap_replaced_sections(StoreData& a, StoreData& b) {
  using std::swap;
  swap(a.care, b.care);
  swap(a.events, b.events);
  swap(a.ledger, b.ledger);
  swap(a.segments, b.segments);
  swap(a.pet, b.pet);
  swap(a.goals, b.goals);
  swap(a.reflections, b.reflections);
  swap(a.journeys, b.journeys);
  swap(a.discoveries, b.discoveries);
  swap(a.rhythm, b.rhythm);
  swap(a.displayCollectionId, b.displayCollectionId);
  swap(a.activeJourneyId, b.activeJourneyId);
  swap(a.journeyIdentityResolved, b.journeyIdentityResolved);
  swap(a.travel, b.travel);
  swap(a.ai, b.ai);
  swap(a.context, b.context);
  swap(a.runtime, b.runtime);
  swap(a.guide, b.guide);
  swap(a.away, b.away);
}

// A replace as the commit makes it: the backup's sections built apart, for
// the local settings as they were copied (replaced_sections), then put into
// the document in one short step under its lock (put_replaced_sections). The
// care meters follow the settings as they are then; `built` holds the
// sections replaced afterwards.
template <class B>
StoreData replaced_sections(const Settings& settings, const B& backup, int64_t now) {
  StoreData d;
  d.settings = settings;
  replace_sections(d, backup, now);
  return d;
}

template <class B>
void put_replaced_sections(StoreData& live, StoreData& built, const B& backup, int64_t now) {
  if (live.settings != built.settings) {
    built.settings = live.settings;
    built.care = sync_care_items_with_settings(backup.care, live.settings.care, now);
  }
  swap_replaced_sections(live, built);
}

// The valid choice for each conflicting id; an unknown mode is refused.
std::expected<std::map<std::string, std::string>, std::string> import_choices(
    const std::vector<ConflictChoice>& choices, const std::vector<std::string>& conflicts);

// The merge's first step, its cost by the history's length: the care events
// and the reward ledger of `d` (only those two are read or written) with the
// backup's, the events in time order.
template <class B>
void merge_import_records(StoreData& d, const B& backup, const std::map<std::string, std::string>& chosen,
                          const std::vector<std::string>& conflicts) {
  const std::size_t kept = d.events.size();
  import_detail::merge_events_and_ledger(d, backup.events, backup.ledger, chosen, conflicts);
  // In start order, as a stable sort of the whole puts them; the document's
  // records (kept at the front) are in that order as a rule: then only the
  // backup's new ones behind them are sorted, and merged in.
  auto& events = d.events.edit();
  const auto by_start = [](const CareEvent& a, const CareEvent& b) { return a.startTime < b.startTime; };
  const auto added = events.begin() + static_cast<std::ptrdiff_t>(kept);
  if (std::is_sorted(events.begin(), added, by_start)) {
    std::stable_sort(added, events.end(), by_start);
    std::inplace_merge(events.begin(), added, events.end(), by_start);
  } else {
    std::stable_sort(events.begin(), events.end(), by_start);
  }
}

// The merge's second step, on a document whose records are merged already:
// every other section, each small beside the history.
template <class B>
void merge_import_rest(StoreData& d, const B& backup) {
  using namespace import_detail;
  append_new_by(d.segments, backup.segments, [](const ActivitySegment& s) { return s.id; });
  append_new_by(d.goals, backup.goals, [](const Goal& g) { return g.id; });
  append_new_by(d.reflections, backup.reflections, [](const Reflection& r) { return r.date; });
  append_new_by(d.journeys, backup.journeys, [](const JourneyState& j) { return j.id; });
  append_new_by(d.discoveries, backup.discoveries, [](const Discovery& x) { return x.id; });

  if (!d.travel.home && !d.travel.active && d.travel.trips.empty()) d.travel = backup.travel;

  auto& ai = d.ai;
  for (const auto& m : backup.ai.memories) {
    auto it = std::find_if(ai.memories.begin(), ai.memories.end(), [&](const auto& x) { return x.id == m.id; });
    if (it != ai.memories.end()) {
      if (it->updatedAt < m.updatedAt) *it = m;
    } else if (ai.memories.size() < kImportMaxMemories) {
      ai.memories.push_back(m);
    }
  }
  std::stable_sort(ai.memories.begin(), ai.memories.end(),
                   [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
  append_new_by(ai.suggestions, backup.ai.suggestions, [](const auto& s) { return s.id; });
  keep_last(ai.suggestions, kImportMaxSuggestions);
  {
    auto key = [](const PromptOutcome& o) { return std::tie(o.at, o.careType, o.hour, o.action); };
    std::set<std::tuple<int64_t, std::optional<CareType>, uint8_t, std::string>> held;
    for (const auto& x : ai.promptOutcomes) held.insert(key(x));
    for (const auto& o : backup.ai.promptOutcomes)
      if (held.insert(key(o)).second) ai.promptOutcomes.push_back(o);
  }
  std::stable_sort(ai.promptOutcomes.begin(), ai.promptOutcomes.end(),
                   [](const auto& a, const auto& b) { return a.at < b.at; });
  keep_last(ai.promptOutcomes, kImportMaxOutcomes);
  if (!ai.ambientCache) ai.ambientCache = backup.ai.ambientCache;
  for (const auto& [k, v] : backup.ai.travelDrafts) ai.travelDrafts.try_emplace(k, v);
  for (const auto& [k, v] : backup.ai.receiptInsights) ai.receiptInsights.try_emplace(k, v);
  if (backup.ai.lastMemoryRefreshAt)
    ai.lastMemoryRefreshAt =
        std::max(ai.lastMemoryRefreshAt.value_or(*backup.ai.lastMemoryRefreshAt), *backup.ai.lastMemoryRefreshAt);
  if (!ai.lastError) ai.lastError = backup.ai.lastError;

  auto& ctx = d.context;
  {
    // The first slot of each date and time of day.
    std::map<std::pair<std::string, std::string>, size_t> at;
    for (size_t i = 0; i < ctx.slots.size(); ++i) at.try_emplace({ctx.slots[i].date, ctx.slots[i].slot}, i);
    for (const auto& s : backup.context.slots) {
      auto [it, added] = at.try_emplace({s.date, s.slot}, ctx.slots.size());
      if (added) {
        ctx.slots.push_back(s);
      } else if (ctx.slots[it->second].activeSec < s.activeSec) {
        ctx.slots[it->second] = s;
      }
    }
  }
  std::stable_sort(ctx.slots.begin(), ctx.slots.end(),
                   [](const auto& a, const auto& b) { return a.date != b.date ? a.date < b.date : a.slot < b.slot; });
  keep_last(ctx.slots, kImportMaxSlots);
  if (ctx.weights.samples == 0 && backup.context.weights.samples != 0) ctx.weights = backup.context.weights;
  if (!ctx.policyBias) ctx.policyBias = backup.context.policyBias;

  finish_common(d);
  std::stable_sort(d.segments.begin(), d.segments.end(),
                   [](const ActivitySegment& a, const ActivitySegment& b) { return a.start < b.start; });
  std::stable_sort(d.goals.begin(), d.goals.end(),
                   [](const Goal& a, const Goal& b) { return a.createdAt < b.createdAt; });
  std::stable_sort(d.reflections.begin(), d.reflections.end(),
                   [](const Reflection& a, const Reflection& b) { return a.createdAt < b.createdAt; });
  apply_import_reference_checks(d);
}

// The merge: what the backup has and the document lacks, with the user's
// choice for each conflicting record.
template <class B>
std::expected<StoreData, std::string> resolve_import_conflicts(const StoreData& live, const B& backup,
                                                               const std::vector<ConflictChoice>& choices,
                                                               const std::vector<std::string>& conflicts) {
  auto chosen = import_choices(choices, conflicts);
  if (!chosen) return std::unexpected(chosen.error());
  StoreData d = store_data_clone(live);
  merge_import_records(d, backup, *chosen, conflicts);
  merge_import_rest(d, backup);
  return d;
}

}  // namespace tide
