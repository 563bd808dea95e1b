#include "host/settings/import_merge.h"

#include "store/backup_import.h"

namespace tide {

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
