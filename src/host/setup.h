// Building the host at start-up: load the document from the data folder
// (quarantining an unreadable file), repair it, set up telemetry, probe the
// folder for writing and create the Host. Shared by the application and the
// harness's session mode.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/host.h"
#include "updater/updater.h"

namespace tide {

struct HostSetup {
  std::filesystem::path dataDir;
  ShellPort* shell = nullptr;
  std::shared_ptr<const Clock> clock;
  Probes* probes = nullptr;
  TaskPool* pool = nullptr;
  // The telemetry endpoint (none: off). The application passes
  // telemetry_endpoint_from_env().
  std::optional<std::string> telemetryEndpoint;
  // The place and weather services (none: unreachable). The application
  // passes geo_endpoints_from_env().
  std::optional<GeoEndpoints> geoEndpoints;
  // The updater's options (the harness counts an unset manifest address as blank).
  UpdaterState::Options updater;
  // The windows whose pages show none of the record lists (Host::Parts).
  std::vector<std::string> pagesWithoutRecords;
  // The quit's one deadline (Host::Parts).
  std::shared_ptr<QuitDeadline> quit;
};

std::shared_ptr<Host> setup_host(const HostSetup& setup);

// Once per document (until repairedElapsed): an enabled meter whose last
// confirmation lies further back than its padded elapsed time, and past its
// interval, gets the real time since then (at most seven days). Answers
// whether it ran.
bool repair_care_timers(CareState& care, int64_t now);

}  // namespace tide
