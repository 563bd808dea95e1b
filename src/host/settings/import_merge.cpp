#include "host/settings/import_merge.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store/backup_import.h"

namespace tide {

namespace import_detail {

namespace {

// Calls `f` with each event id a ledger entry's source may name: the source
// up to each ':' in it (an event's entries are "<event id>:<type>").
template <class F>
void for_each_source_event(std::string_view source, F f) {
  for (size_t at = source.find(':'); at != std::string_view::npos; at = source.find(':', at + 1))
    f(source.substr(0, at));
}

}  // namespace

void merge_events_and_ledger(StoreData& d, const std::vector<CareEvent>& incoming,
                             const std::vector<RewardEntry>& incomingLedger,
                             const std::map<std::string, std::string>& chosen,
                             const std::vector<std::string>& conflicts) {
  // The conflicting events taken from the backup: their local record is
  // replaced and their rewards are the backup's.
  std::unordered_set<std::string_view> useImport;
  for (const auto& [id, mode] : chosen)
    if (mode == "useImport") useImport.insert(id);
  const std::unordered_set<std::string_view> conflictIds(conflicts.begin(), conflicts.end());
  auto imported = [](CareEvent e) {
    if (e.source == EventSource::user) e.source = EventSource::import;
    return e;
  };

  // The indexes name the records where they lie (the document's, untouched
  // until the end, and the backup's) instead of copying a long history's ids.
  // The ledger as it grows: the document's entries, then the backup's taken
  // ones; removed entries stay until the end as gaps, and each entry is
  // indexed by its id and by the replaced events it belongs to.
  const std::vector<RewardEntry>& localLedger = d.ledger;
  const size_t localEntries = localLedger.size();
  std::vector<const RewardEntry*> taken;  // the backup's entries added, in order
  std::vector<char> gone(localEntries, 0);
  // Entries not removed, by id: counted only for the ids the backup's entries
  // have, the only ones ever asked about.
  std::unordered_map<std::string_view, size_t> heldCount;
  heldCount.reserve(incomingLedger.size());
  for (const auto& r : incomingLedger) heldCount.try_emplace(r.id, 0);
  std::unordered_map<std::string_view, std::vector<size_t>> byEvent;  // useImport id -> ledger positions
  auto entry_at = [&](size_t at) -> const RewardEntry& {
    return at < localEntries ? localLedger[at] : *taken[at - localEntries];
  };
  auto index = [&](const RewardEntry& r, size_t at) {
    if (!useImport.empty())
      for_each_source_event(r.sourceEventId, [&](std::string_view id) {
        if (auto it = useImport.find(id); it != useImport.end()) byEvent[*it].push_back(at);
      });
    if (auto it = heldCount.find(r.id); it != heldCount.end()) ++it->second;
  };
  for (size_t i = 0; i < localEntries; ++i) index(localLedger[i], i);
  auto add = [&](const RewardEntry& r) {
    taken.push_back(&r);
    gone.push_back(0);
    index(r, localEntries + taken.size() - 1);
  };
  auto holds = [&](const std::string& id) {
    auto it = heldCount.find(id);
    return it != heldCount.end() && it->second > 0;
  };
  // The backup's entries of each replaced event, in the backup's order.
  std::unordered_map<std::string_view, std::vector<size_t>> incomingByEvent;
  if (!useImport.empty())
    for (size_t i = 0; i < incomingLedger.size(); ++i)
      for_each_source_event(incomingLedger[i].sourceEventId, [&](std::string_view id) {
        if (auto it = useImport.find(id); it != useImport.end()) incomingByEvent[*it].push_back(i);
      });

  // The events: the document's, then the backup's new ones; a replaced
  // record's place in either holds the backup's record that replaces it.
  const std::vector<CareEvent>& local = d.events.items();
  std::vector<const CareEvent*> placed(local.size(), nullptr);  // replacements of the document's
  std::vector<const CareEvent*> added;                          // the backup's new ones, in order
  // The backup's event ids: whether the document has one, and whether the
  // backup's met it already (the backup is the shorter).
  struct Seen {
    bool local = false;
    bool met = false;
  };
  std::unordered_map<std::string_view, Seen> seen;
  seen.reserve(incoming.size());
  for (const auto& e : incoming) seen.try_emplace(e.id);
  std::unordered_map<std::string_view, size_t> firstAt;  // useImport id -> its first record
  for (size_t i = 0; i < local.size(); ++i) {
    if (auto it = seen.find(local[i].id); it != seen.end()) it->second.local = true;
    if (auto it = useImport.find(local[i].id); it != useImport.end()) firstAt.try_emplace(*it, i);
  }
  for (const auto& e : incoming) {
    Seen& id = seen.find(e.id)->second;
    const bool known = id.local || id.met;
    id.met = true;
    if (!known) {
      if (auto it = useImport.find(e.id); it != useImport.end()) firstAt.try_emplace(*it, local.size() + added.size());
      added.push_back(&e);
      continue;
    }
    const auto use = useImport.find(e.id);
    if (use == useImport.end()) continue;
    if (auto it = firstAt.find(*use); it != firstAt.end())
      (it->second < local.size() ? placed[it->second] : added[it->second - local.size()]) = &e;
    if (auto it = byEvent.find(*use); it != byEvent.end())
      for (size_t at : it->second)
        if (!gone[at]) {
          gone[at] = 1;
          if (auto held = heldCount.find(entry_at(at).id); held != heldCount.end()) --held->second;
        }
    if (auto it = incomingByEvent.find(*use); it != incomingByEvent.end())
      for (size_t i : it->second)
        if (!holds(incomingLedger[i].id)) add(incomingLedger[i]);
  }
  for (const auto& r : incomingLedger) {
    // Not taken when it belongs to a conflicting event none of which is taken from the backup.
    bool conflicting = false;
    bool taking = false;
    for_each_source_event(r.sourceEventId, [&](std::string_view id) {
      if (!conflictIds.contains(id)) return;
      conflicting = true;
      taking = taking || useImport.contains(id);
    });
    if ((!conflicting || taking) && !holds(r.id)) add(r);
  }

  // Written into the document only now: the indexes above name its records.
  for (size_t i = 0; i < placed.size(); ++i)
    if (placed[i]) d.events[i] = imported(*placed[i]);
  d.events.reserve(local.size() + added.size());
  for (const CareEvent* e : added) d.events.push_back(imported(*e));
  std::vector<RewardEntry>& ledger = d.ledger;
  size_t kept = 0;
  for (size_t i = 0; i < localEntries; ++i)
    if (!gone[i]) {
      if (kept != i) ledger[kept] = std::move(ledger[i]);
      ++kept;
    }
  ledger.resize(kept);
  ledger.reserve(kept + taken.size());
  for (size_t k = 0; k < taken.size(); ++k)
    if (!gone[localEntries + k]) ledger.push_back(*taken[k]);
}

}  // namespace import_detail

std::expected<std::map<std::string, std::string>, std::string> import_choices(
    const std::vector<ConflictChoice>& choices, const std::vector<std::string>& conflicts) {
  const std::set<std::string> conflictSet(conflicts.begin(), conflicts.end());
  std::map<std::string, std::string> chosen;
  for (const auto& c : choices) {
    if (!conflictSet.contains(c.id)) continue;
    if (c.mode != "keepLocal" && c.mode != "useImport" && c.mode != "skip")
      return std::unexpected(std::string("冲突选项只能是保留本机、使用导入或跳过"));
    chosen[c.id] = c.mode;
  }
  return chosen;
}

std::vector<std::string> find_import_conflicts(const std::vector<CareEvent>& local,
                                               const std::vector<CareEvent>& incoming) {
  // The same first-local-twin rule as the import preview.
  std::set<std::string> ids;
  for (const auto& c : compare_events(local, incoming).conflicts) ids.insert(incoming[c.incoming].id);
  return {ids.begin(), ids.end()};
}

bool is_non_stage_journey(std::string_view id) {
  const JourneyDefinition* def = find_journey_definition(id);
  return def && def->kind != "stage";
}

void apply_import_reference_checks(StoreData& d) {
  if (d.displayCollectionId && std::none_of(d.discoveries.begin(), d.discoveries.end(),
                                            [&](const Discovery& x) { return x.id == *d.displayCollectionId; }))
    d.displayCollectionId.reset();
  if (d.activeJourneyId) {
    const std::string& id = *d.activeJourneyId;
    const bool running = std::any_of(d.journeys.begin(), d.journeys.end(), [&](const JourneyState& j) {
      return j.id == id && j.startedAt && !j.completedAt;
    });
    if (!is_non_stage_journey(id) || !running) d.activeJourneyId.reset();
  }
}

}  // namespace tide
