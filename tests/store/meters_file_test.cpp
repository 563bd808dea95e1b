// The meters' own save beside the data file: written whole and atomically,
// folded in at load only on top of the very data file it goes with, and
// never a reason to rewrite the data file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/load.h"
#include "store/meters_file.h"
#include "store/store.h"
#include "support/odd_objects.h"
#include "temp_dir.h"

namespace tide {
namespace {

using testing::slurp;
using testing::TempDir;
using testing::write_file;

constexpr std::int64_t kT = 1'765'000'000'000;

class MetersSave : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return tmp / "tide-well.json"; }
  // The document a start would find.
  StoreData loaded() const { return load_store_data(file(), kT).data; }
  static void drain(Store& store, std::int64_t ms) {
    auto doc = store.lock();
    for (auto& [type, item] : doc->care.items) item.elapsedMs += ms;
    doc->runtime.lastCountedAt = doc->runtime.lastCountedAt.value_or(kT) + ms;
  }
  static std::int64_t water(const StoreData& d) { return d.care.items.at(CareType::water).elapsedMs; }

  TempDir tmp;
};

TEST_F(MetersSave, TheDrainGoesToTheMetersFileAndTheDataFileStaysAsItWas) {
  Store store(file(), default_store_data(kT));
  store.changed();
  ASSERT_TRUE(store.flush());
  const std::string before = slurp(file());
  for (int i = 1; i <= 3; ++i) {
    drain(store, 60'000);
    auto saved = store.save_meters();
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(*saved);
    EXPECT_EQ(slurp(file()), before);  // the data file is not rewritten, its format untouched
    EXPECT_EQ(water(loaded()), 60'000 * i);
  }
  EXPECT_EQ(loaded().runtime.lastCountedAt, kT + 180'000);
  // The data file alone still reads as the document it was.
  EXPECT_EQ(water(*read_store_data_file(before)), 0);
}

// While an import's result is written ahead, saves that are only asked for
// wait: a save somebody waits for goes on, and the meters are counted as a
// change of the document (the tick marks it), saved whole once released.
TEST_F(MetersSave, WhileSavesAreDeferredTheMetersGoWithTheDocumentSavedOnRelease) {
  Store store(file(), default_store_data(kT));
  store.changed();
  ASSERT_TRUE(store.flush());
  auto deferral = store.defer_saves();
  store.lock()->settings.nickname = "小獭";
  store.changed();
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(loaded().settings.nickname, "小獭");
  drain(store, 60'000);
  auto saved = store.save_meters();
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_FALSE(*saved);
  store.mark_dirty();
  EXPECT_EQ(water(loaded()), 0);
  deferral.reset();
  ASSERT_TRUE(store.wait_saved());
  EXPECT_EQ(water(loaded()), 60'000);
}

TEST_F(MetersSave, AWholeSaveMakesTheMetersFileStale) {
  Store store(file(), default_store_data(kT));
  store.changed();
  ASSERT_TRUE(store.flush());
  drain(store, 60'000);
  ASSERT_TRUE(store.save_meters().value_or(false));
  // A care resets the meter and is saved whole: the older meters must not
  // come back over it.
  {
    auto doc = store.lock();
    doc->care.items.at(CareType::water).elapsedMs = 0;
    doc->care.items.at(CareType::water).lastConfirmedAt = kT + 61'000;
  }
  store.changed();
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(water(loaded()), 0);
  EXPECT_EQ(loaded().care.items.at(CareType::water).lastConfirmedAt, kT + 61'000);
}

TEST_F(MetersSave, WaitsForTheWholeSaveWhileOtherChangesAreNotOnDisk) {
  struct Case {
    const char* what;
    bool savedOnce;  // the data file was written in this run
    bool changedSince;
  };
  const Case cases[] = {
      {"no data file known", false, false},
      {"another change waits for its save", true, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir / "tide-well.json";
    Store::Options slow;
    slow.settle = std::chrono::hours(1);  // the asked-for save stays pending
    Store store(path, default_store_data(kT), slow);
    if (c.savedOnce) {
      store.mark_dirty();
      ASSERT_TRUE(store.flush());
    }
    if (c.changedSince) {
      store.lock()->onboardingDone = true;
      store.changed();
    }
    drain(store, 60'000);
    auto saved = store.save_meters();
    ASSERT_TRUE(saved.has_value()) << c.what;
    EXPECT_FALSE(*saved) << c.what;
    EXPECT_FALSE(std::filesystem::exists(meters_file_for(path))) << c.what;
  }
}

TEST_F(MetersSave, OnlyTheMetersFileOfThisVeryDataFileIsFoldedIn) {
  StoreData doc = default_store_data(kT);
  {
    Store store(file(), doc);
    store.changed();
    ASSERT_TRUE(store.flush());
  }
  const std::string text = slurp(file());
  StoreData metered = doc;
  metered.care.items.at(CareType::water).elapsedMs = 42'000;
  metered.runtime.activity = ActivityState::away;
  metered.segments.push_back({"seg_1", kT, std::nullopt, ActivityState::away});
  metered.away = AwaySession{};
  metered.away->id = "away_1";
  metered.away->start = kT;
  metered.pet.line = "meters";
  struct Case {
    const char* what;
    std::string meters;
    bool folded;
  };
  const Case cases[] = {
      {"its own", write_compact(meters_of(metered, document_fingerprint(text))), true},
      {"another file's", write_compact(meters_of(metered, document_fingerprint(text + " "))), false},
      {"unreadable", "{\"base\":", false},
      {"a folder in its place", "", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(meters_file_for(file()));
    if (std::string_view(c.what) == "a folder in its place")
      std::filesystem::create_directory(meters_file_for(file()));
    else
      write_file(meters_file_for(file()), c.meters);
    const LoadOutcome out = load_store_data(file(), kT);
    EXPECT_TRUE(out.loaded) << c.what;
    // Every record the meters file holds comes from it, or none does.
    const StoreData& want = c.folded ? metered : doc;
    EXPECT_EQ(water(out.data), water(want)) << c.what;
    EXPECT_EQ(out.data.runtime, want.runtime) << c.what;
    EXPECT_EQ(out.data.segments, want.segments) << c.what;
    EXPECT_EQ(out.data.away, want.away) << c.what;
    EXPECT_EQ(out.data.pet.line, want.pet.line) << c.what;
    EXPECT_EQ(out.fingerprint, document_fingerprint(text)) << c.what;
  }
}

// What a meters save cut short may leave beside the data file: the fixed
// temporary file, and the randomly named ones of earlier versions (six
// characters after the meters file's name).
std::vector<std::string> meters_leftovers(const std::filesystem::path& dir) {
  const std::string old = ".tide-well.meters.json.";
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "tide-well.meters.tmp" || (name.starts_with(old) && name.size() == old.size() + 6))
      out.push_back(name);
  }
  return out;
}

TEST_F(MetersSave, LeftoversOfACutShortSaveGoAtStartAndWithEveryWholeSave) {
  auto plant = [&] {
    write_file(tmp / "tide-well.meters.tmp", "{\"segments\":[\"the day\"]}");
    write_file(tmp / ".tide-well.meters.json.Ab3xQ9", "{\"segments\":[\"the day\"]}");
  };
  // Not a leftover of ours: a file of another name stays.
  write_file(tmp / ".tide-well.meters.json.notes", "mine");
  {
    Store store(file(), default_store_data(kT));
    store.changed();
    ASSERT_TRUE(store.flush());
  }
  plant();
  StoreData doc = loaded();
  Store store(file(), std::move(doc));
  EXPECT_EQ(meters_leftovers(tmp.path()), std::vector<std::string>{});
  plant();
  ASSERT_TRUE(mutate_saved(store, [](StoreData& d) { d.onboardingDone = true; }));
  EXPECT_EQ(meters_leftovers(tmp.path()), std::vector<std::string>{});
  EXPECT_EQ(slurp(tmp / ".tide-well.meters.json.notes"), "mine");
}

// Whatever stands at the meters' temporary file or at the meters file is
// moved out of the way, never opened or followed, and the meters save works
// (before, one such object failed every meters save, for good).
TEST(MetersSaveNames, OddObjectsAtItsNamesMakeWayAndTheSaveWorks) {
  for (const char* name : {"tide-well.meters.tmp", "tide-well.meters.json"}) {
    for (const auto& odd : test::odd_objects()) {
      SCOPED_TRACE(std::string(name) + ": " + odd.what);
      TempDir dir;
      const auto file = dir / "tide-well.json";
      Store store(file, default_store_data(kT));
      store.changed();
      ASSERT_TRUE(store.flush());
      ASSERT_TRUE(test::plant_odd_object(dir / name, odd.kind));
      {
        auto doc = store.lock();
        doc->care.items.at(CareType::water).elapsedMs += 60'000;
      }
      auto saved = store.save_meters();
      ASSERT_TRUE(saved.has_value()) << saved.error();
      EXPECT_TRUE(*saved);
      EXPECT_EQ(load_store_data(file, kT).data.care.items.at(CareType::water).elapsedMs, 60'000);
      EXPECT_TRUE(test::odd_object_kept_aside(dir / name, odd.kind));
      EXPECT_FALSE(std::filesystem::exists(meters_temp_file_for(file)));
    }
  }
}

// A program killed at any moment of its saves (the meters' and whole ones):
// the next start reads the data file and leaves no meters temporary file.
TEST_F(MetersSave, AKillDuringTheSavesLeavesAReadableFileAndNoLeftover) {
  {
    Store store(file(), default_store_data(kT));
    store.changed();
    ASSERT_TRUE(store.flush());
  }
  std::mt19937 random(7);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Store store(file(), load_store_data(file(), kT).data);
      for (int i = 0;; ++i) {
        drain(store, 1'000);
        if (i % 8 == 0) {
          (void)mutate_saved(store, [i](StoreData& d) { d.ops.push_back("op_" + std::to_string(i)); });
        } else {
          (void)store.save_meters();
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const LoadOutcome start = load_store_data(file(), kT);
    ASSERT_TRUE(start.loaded) << "round " << round << ": " << start.reason;
    Store store(file(), start.data);
    EXPECT_EQ(meters_leftovers(tmp.path()), std::vector<std::string>{}) << "round " << round;
  }
}

}  // namespace
}  // namespace tide
