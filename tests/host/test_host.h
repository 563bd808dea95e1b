// A real Host on a temporary data folder with the fake clock, probes and shell.
#pragma once

#include <memory>

#include "testing/fake_shell.h"
#include "host/host.h"
#include "host/setup.h"
#include "platform/clock.h"
#include "testing/fake_clock.h"
#include "testing/fake_probes.h"
#include "store/store.h"
#include "support/harness_process.h"

namespace tide::test {

struct TestHost {
  explicit TestHost(int64_t now, std::optional<StoreData> doc = std::nullopt,
                    std::optional<GeoEndpoints> geo = std::nullopt, std::vector<std::string> pagesWithoutRecords = {})
      : clock(std::make_shared<FakeClock>(now, 0)) {
    if (doc) {
      Store seed(dir.path() / "tide-well.json", *doc);
      auto locked = seed.lock();
      auto saved = store_save(seed, *locked);
      if (!saved) throw std::runtime_error(saved.error());
    }
    HostSetup setup;
    setup.dataDir = dir.path();
    setup.shell = &shell;
    setup.clock = clock;
    setup.probes = &probes;
    setup.geoEndpoints = std::move(geo);
    setup.pagesWithoutRecords = std::move(pagesWithoutRecords);
    setup.updater.unsetManifestIsBlank = true;  // no update server: nothing reaches the network
    host = setup_host(setup);
    (void)host->store().wait_saved();  // the start-up save, as the harness waits for it
  }
  // The data file, once every save asked for so far has been made (the
  // store writes in the background).
  std::filesystem::path data_file() const {
    (void)host->store().wait_saved();
    return dir.path() / "tide-well.json";
  }

  TempDir dir;
  FakeShell shell;
  std::shared_ptr<FakeClock> clock;
  FakeProbes probes;
  std::shared_ptr<Host> host;
};

}  // namespace tide::test
