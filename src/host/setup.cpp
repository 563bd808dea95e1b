#include "host/setup.h"

#include <cstdio>

#include "core/growth.h"
#include "core/misc.h"
#include "core/places/earlier_places.h"
#include "core/reminders.h"
#include "core/saturating.h"
#include "core/text.h"
#include "host/task_pool.h"
#include "store/backup.h"
#include "store/file_io.h"
#include "store/load.h"
#include "store/private_dir.h"

namespace tide {

namespace {

constexpr int64_t kRepairPadMs = 300'000;
constexpr int64_t kRepairCapMs = 604'800'000;

}  // namespace

bool repair_care_timers(CareState& care, int64_t now) {
  if (care.repairedElapsed) return false;
  care.repairedElapsed = true;
  for (auto& [type, item] : care.items) {
    if (!item.enabled || !item.lastConfirmedAt) continue;
    int64_t since = std::max<int64_t>(0, sat_sub(now, *item.lastConfirmedAt));
    int64_t padded = sat_add(item.elapsedMs, kRepairPadMs);
    if (padded >= static_cast<int64_t>(item.intervalMin) * 60'000 && since > padded)
      item.elapsedMs = std::min(since, kRepairCapMs);
  }
  return true;
}

std::shared_ptr<Host> setup_host(const HostSetup& setup) {
  // Private before anything is written into it; a failure shows in the write probe.
  if (auto made = ensure_private_dir(setup.dataDir); !made)
    std::fprintf(stderr, "[tide] data folder not made private: %s\n", os_error(made.error()).c_str());
  int64_t now = setup.clock->now_ms();
  const auto path = setup.dataDir / "tide-well.json";
  LoadOutcome loaded = load_store_data(path, now);
  if (loaded.quarantineFailed)
    std::fprintf(stderr, "[tide] 数据文件无法读取也无法移开，本次不会覆盖它：%s\n", loaded.reason.c_str());
  if (loaded.loaded) init_pet_life(loaded.data.pet, now);
  // The quit's watch reads what is unsaved without a lock.
  auto quit = setup.quit ? setup.quit : std::make_shared<QuitDeadline>();
  Store::Options storeOptions;
  storeOptions.unsaved = quit->unsaved_flag();
  auto store = std::make_shared<Store>(path, std::move(loaded.data), storeOptions);
  drop_unfinished_safety_copies(path);
  store->set_disk_fingerprint(loaded.fingerprint);

  bool telemetryOn = true, onboardingDone = false, aiEnabled = false;
  std::string clientId;
  bool keepRepair = false;
  bool metersPending = false;
  {
    auto doc = store->lock();
    now = setup.clock->now_ms();
    // Places kept by an earlier build of the place index take this build's
    // ids; like the repair, the next save writes them.
    bool repaired = resolve_earlier_places(doc->travel) > 0;
    repaired = repair_care_timers(doc->care, now) || repaired;
    bool rolled = handle_gap_and_rollover(*doc, now, std::nullopt, ActivityState::unknown).changed;
    unlock_journeys(*doc, now);
    bool identityChanged = doc->activeJourneyId.has_value() || !doc->journeyIdentityResolved;
    doc->activeJourneyId.reset();
    doc->journeyIdentityResolved = true;
    bool newClient = false;
    if (!doc->telemetryClientId || trim_unicode(*doc->telemetryClientId).empty()) {
      doc->telemetryClientId = new_telemetry_client_id();
      newClient = true;
    }
    // A file that could not be moved aside must never be overwritten.
    if ((newClient || identityChanged) && !loaded.quarantineFailed) {
      store->changed();  // written by the store's writer while the start-up goes on
    } else {
      // The repair alone writes nothing now; the next save takes it along.
      keepRepair = repaired && !loaded.quarantineFailed;
    }
    // What the rollover tidies (the timeline an earlier run left open, the
    // activity, the day's timers, an old away session) is all in the meters'
    // file: it goes with the first meters save rather than a whole save of
    // the history at every start (a start before that save tidies it alike).
    metersPending = rolled && !loaded.quarantineFailed;
    telemetryOn = doc->settings.privacy.telemetryEnabled;
    onboardingDone = doc->onboardingDone;
    aiEnabled = doc->settings.ai.enabled;
    clientId = *doc->telemetryClientId;
  }
  if (keepRepair) store->mark_dirty();

  TaskSpawner spawner;
  if (setup.pool) spawner = setup.pool->spawner();
  auto telemetry = std::make_shared<Telemetry>(clientId, setup.telemetryEndpoint, telemetryOn, spawner);
  telemetry->track_event("app_open", "lifecycle",
                         nlohmann::json{{"onboarding_done", onboardingDone}, {"ai_enabled", aiEnabled}},
                         setup.clock->now_ms());
  telemetry->flush();

  bool writable = false;
  uint32_t schema = 3;
  std::optional<int64_t> lastBackupAt;
  {
    auto doc = store->lock();
    writable = write_probe(path);
    schema = doc->schema;
    lastBackupAt = doc->lastBackupAt;
  }
  Host::Parts parts;
  parts.store = store;
  parts.shell = setup.shell;
  parts.clock = setup.clock;
  parts.telemetry = telemetry;
  parts.pool = setup.pool;
  parts.probes = setup.probes;
  parts.geoEndpoints = setup.geoEndpoints;
  parts.pagesWithoutRecords = setup.pagesWithoutRecords;
  parts.quit = std::move(quit);
  // Created at set-up: the first periodic check comes 10 s after this.
  parts.updater = std::make_shared<UpdaterState>(setup.clock, setup.updater);
  HostRuntime runtime = new_host_runtime(setup.clock->now_ms(), writable, schema, lastBackupAt);
  runtime.countersPending = metersPending;
  return std::make_shared<Host>(std::move(parts), std::move(runtime));
}

}  // namespace tide
