// The host's start-up on a real data folder: load or replace the file, the
// one-time meter repair, the journey identity, the client id and the saves.
#include "host/setup.h"

#include "core/schedule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "testing/fake_shell.h"
#include "platform/clock.h"
#include "testing/fake_clock.h"
#include "testing/fake_probes.h"
#include "support/harness_process.h"

namespace tide {
namespace {

using nlohmann::json;
constexpr int64_t kSetupNow = 1'765'600'000'000;  // a December afternoon, 2025

class SetupTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir.path() / "data"; }
  std::filesystem::path file() const { return folder() / "tide-well.json"; }

  std::shared_ptr<Host> start(int64_t now) {
    clock = std::make_shared<FakeClock>(now, 0);
    HostSetup s;
    s.dataDir = folder();
    s.shell = &shell;
    s.clock = clock;
    s.probes = &probes;
    auto host = setup_host(s);
    (void)host->store().wait_saved();  // the start-up save
    return host;
  }
  void write(const std::string& text) {
    std::filesystem::create_directories(folder());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
  }
  std::vector<std::string> corrupt_files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      const auto name = e.path().filename().string();
      if (name.starts_with("tide-well.corrupt-")) out.push_back(name);
    }
    return out;
  }
  // The document a fresh start saved a minute before kSetupNow.
  json saved_default() {
    start(kSetupNow - 60'000);
    return json::parse(test::read_all(file()));
  }

  test::TempDir dir;
  FakeShell shell;
  FakeProbes probes;
  std::shared_ptr<FakeClock> clock;
};

TEST_F(SetupTest, FreshStartSavesANewClientIdAndLeavesNoCorruptFile) {
  auto host = start(kSetupNow);
  ASSERT_TRUE(std::filesystem::exists(file()));
  const auto saved = json::parse(test::read_all(file()));
  ASSERT_TRUE(saved["telemetryClientId"].is_string());
  EXPECT_TRUE(saved["telemetryClientId"].get<std::string>().starts_with("tw_"));
  EXPECT_TRUE(saved["activeJourneyId"].is_null());
  EXPECT_EQ(saved["journeyIdentityResolved"], true);
  EXPECT_TRUE(corrupt_files().empty());
  EXPECT_EQ(std::filesystem::status(folder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(folder() / ".tide-well-write-probe"));
  auto rt = host->lock_runtime();
  EXPECT_TRUE(host->rt().backup.writable);
}

TEST_F(SetupTest, UnreadableFilesAreSetAsideForAFreshDocument) {
  for (const char* text : {"{}", "{\"schema\":3.0}", "{\"schema\":\"3\"}", "{\"schema\":0}", "{\"schema\":4}",
                           "{\"schema\":-1}", "[]", "not json"}) {
    std::filesystem::remove_all(folder());
    write(text);
    start(kSetupNow);
    EXPECT_EQ(corrupt_files(), std::vector<std::string>{"tide-well.corrupt-" + std::to_string(kSetupNow)}) << text;
    const auto saved = json::parse(test::read_all(file()));
    EXPECT_EQ(saved["schema"], 3) << text;
    EXPECT_TRUE(saved["telemetryClientId"].is_string()) << text;
  }
}

TEST_F(SetupTest, JourneyIdentityIsClearedAndSaved) {
  auto doc = saved_default();
  doc["activeJourneyId"] = "journey_1";
  write(doc.dump(2));
  start(kSetupNow);
  const auto saved = json::parse(test::read_all(file()));
  EXPECT_TRUE(saved["activeJourneyId"].is_null());
  EXPECT_EQ(saved["journeyIdentityResolved"], true);
}

TEST_F(SetupTest, CareMeterRepairIsKeptForTheNextSaveOnly) {
  auto doc = saved_default();
  auto& water = doc["care"]["items"]["water"];
  water["enabled"] = true;
  water["intervalMin"] = 60;
  water["elapsedMs"] = 3'480'000;
  water["lastConfirmedAt"] = kSetupNow - 5 * kMsPerHour;
  doc["care"]["repairedElapsed"] = false;
  const std::string text = doc.dump(2);
  write(text);
  auto host = start(kSetupNow);
  EXPECT_EQ(test::read_all(file()), text);  // the repair alone writes nothing at start
  {
    auto d = host->lock_store();
    EXPECT_EQ(d->care.items.at(CareType::water).elapsedMs, 5 * kMsPerHour);
    EXPECT_TRUE(d->care.repairedElapsed);
  }
  EXPECT_TRUE(host->store().dirty());
  ASSERT_TRUE(host->store().flush().has_value());
  const auto saved = json::parse(test::read_all(file()));
  EXPECT_EQ(saved["care"]["items"]["water"]["elapsedMs"], 5 * kMsPerHour);
  EXPECT_EQ(saved["care"]["repairedElapsed"], true);
}

TEST(CareMeterRepair, OnlyStaleEnabledMetersMove) {
  struct Case {
    const char* name;
    bool enabled;
    uint32_t intervalMin;
    int64_t elapsedMs;
    std::optional<int64_t> lastConfirmedAt;
    bool alreadyRepaired;
    int64_t want;
  };
  const Case cases[] = {
      {"five hours ago", true, 60, 3'480'000, kSetupNow - 5 * kMsPerHour, false, 5 * kMsPerHour},
      {"nine days ago", true, 60, 3'480'000, kSetupNow - 9 * 24 * kMsPerHour, false, 604'800'000},
      {"padded below the interval", true, 60, 3'000'000, kSetupNow - 5 * kMsPerHour, false, 3'000'000},
      {"padded exactly the interval", true, 60, 3'300'000, kSetupNow - 5 * kMsPerHour, false, 5 * kMsPerHour},
      {"never confirmed", true, 60, 3'480'000, std::nullopt, false, 3'480'000},
      {"disabled", false, 60, 3'480'000, kSetupNow - 5 * kMsPerHour, false, 3'480'000},
      {"already repaired", true, 60, 3'480'000, kSetupNow - 5 * kMsPerHour, true, 3'480'000},
      {"confirmed in the future", true, 60, 3'480'000, kSetupNow + kMsPerHour, false, 3'480'000},
      {"since not beyond padded", true, 60, 3'480'000, kSetupNow - 3'780'000, false, 3'480'000},
  };
  for (const auto& c : cases) {
    CareState care;
    care.repairedElapsed = c.alreadyRepaired;
    CareItemState item;
    item.enabled = c.enabled;
    item.intervalMin = c.intervalMin;
    item.elapsedMs = c.elapsedMs;
    item.lastConfirmedAt = c.lastConfirmedAt;
    care.items[CareType::water] = item;
    EXPECT_EQ(repair_care_timers(care, kSetupNow), !c.alreadyRepaired) << c.name;
    EXPECT_EQ(care.items[CareType::water].elapsedMs, c.want) << c.name;
    EXPECT_TRUE(care.repairedElapsed) << c.name;
  }
}

}  // namespace
}  // namespace tide
