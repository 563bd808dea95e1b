// Deliberate changes (a setting, a deletion, a diary note) on a disk whose
// syncs stall: the stand-in tests/host/hold_sync.cpp is preloaded into this
// test process (its ctest entry), where the store's writer runs. The change
// answers within a few seconds whatever the save in flight does, reads go on
// meanwhile, and the data file never holds a change that was answered as
// not written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "temp_dir.h"
#include "tz_guard.h"

namespace tide {
namespace {

using namespace std::chrono_literals;
using testing::slurp;
using testing::TempDir;
using Clock = std::chrono::steady_clock;
using Ops = std::vector<std::string>;

const std::string kTimedOut = "保存失败，未写入：保存没有在限定的时间内完成";
// What a change waits at most, with room for a loaded machine and the sanitizers.
constexpr auto kAnswerWithin = kHeldChangeWait + 3s;

bool wait_until(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) {
  const auto until = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() >= until) return pred();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class StalledDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* flag = std::getenv("TIDE_TEST_HOLD_SYNC");
    ASSERT_TRUE(flag && *flag) << "runs with the preload that stalls the syncs (its ctest entry)";
    flag_ = flag;
  }
  void TearDown() override { release(); }

  // Every sync of a file in the test's folder waits until release().
  void stall() { std::ofstream(flag_) << dir.path().string() << "\n"; }
  void release() { std::filesystem::remove(flag_); }

  std::filesystem::path file() const { return dir / "tide-well.json"; }
  std::filesystem::path tmp() const { return dir / "tide-well.tmp"; }
  Ops ops_on_disk() const {
    if (!std::filesystem::is_regular_file(file())) return {"(no data file)"};
    auto doc = read_text<StoreData>(slurp(file()));
    return doc ? doc->ops : Ops{"(unreadable)"};
  }

  testing::TzGuard tz{"UTC"};
  TempDir dir;
  std::filesystem::path flag_;
};

// A deliberate change landing behind a save stalled in its sync, or whose
// own save stalls, slows or fails after a stall: answered within the bound,
// the document readable meanwhile; refused and put back unless its save
// ended in time; the data file ends with what was answered, and the copy
// that held a refused change never replaces it (a kill at any moment finds
// the old file). A tap landing meanwhile is answered within the bound too,
// and what it is answered holds.
TEST_F(StalledDisk, ADeliberateChangeAnswersWithinSecondsAndHoldsNoLockWhileASaveStalls) {
  struct Case {
    const char* name;
    bool tapSaveInFlight = false;  // a tap's save is caught in its sync first
    std::optional<std::chrono::milliseconds> releaseAfter = std::nullopt;  // none: after the answer
    bool renameFails = false;  // a folder at the data file's name during the stall
    bool tapDuring = false;    // a tap 1 s into the wait
    // A batched change 1 s into the wait (the tick's), made after the held
    // change is settled, as every change that asks no refusal waits.
    bool tickDuring = false;
    bool kept = false;         // the change is answered as saved
  };
  const Case cases[] = {
      {.name = "behind a tap's save stalled in its sync, the tick changing meanwhile",
       .tapSaveInFlight = true,
       .tickDuring = true},
      {.name = "its own save stalled in its sync, a tap landing meanwhile", .tapDuring = true},
      {.name = "its own save slow but within the bound", .releaseAfter = 1000ms, .kept = true},
      {.name = "its own save failing after a stall", .releaseAfter = 1000ms, .renameFails = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    release();
    std::filesystem::remove_all(file());
    // A settle far longer than the test: no save starts unless asked for at once.
    Store store(file(), default_store_data(1), Store::Options{.settle = std::chrono::hours(1)});
    ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("seed"); }));
    ASSERT_TRUE(store.flush());
    const std::string seeded = slurp(file());
    Ops answered{"seed"};

    stall();
    if (c.tapSaveInFlight) {
      ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("tap"); }));
      answered.push_back("tap");
      (void)store.flush_within(0ms);  // its save starts now and stalls
      ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(tmp()); }));
    }
    const auto start = Clock::now();
    auto deliberate = std::async(std::launch::async, [&] {
      return mutate_saved(store, [](StoreData& d) {
        d.ops.clear();
        d.ops.push_back("deliberate");
      });
    });
    std::jthread releaser;
    if (c.releaseAfter) {
      releaser = std::jthread([&, after = *c.releaseAfter] {
        if (c.renameFails) {
          wait_until([&] { return std::filesystem::exists(tmp()); });
          std::filesystem::remove(file());
          std::filesystem::create_directories(file() / "in-the-way");
        }
        std::this_thread::sleep_until(start + after);
        release();
      });
    }
    // Reads go on while the change waits for its save.
    std::this_thread::sleep_for(200ms);
    auto read = std::async(std::launch::async, [&] { return store.lock()->ops.size(); });
    EXPECT_EQ(read.wait_for(500ms), std::future_status::ready);
    std::future<std::expected<void, std::string>> tap;
    if (c.tapDuring) {
      std::this_thread::sleep_until(start + 1s);
      tap = std::async(std::launch::async,
                       [&] { return mutate(store, [](StoreData& d) { d.ops.push_back("tap during"); }); });
    }
    std::future<void> tick;
    if (c.tickDuring) {
      std::this_thread::sleep_until(start + 1s);
      tick = std::async(std::launch::async, [&] {
        store.wait_held_changes();
        store.lock()->ops.push_back("tick");
        store.mark_dirty();
      });
    }

    const bool inTime = deliberate.wait_for(kAnswerWithin - (Clock::now() - start)) == std::future_status::ready;
    EXPECT_TRUE(inTime);
    bool tapKept = false;
    if (c.tapDuring) {
      ASSERT_EQ(tap.wait_for(kAnswerWithin), std::future_status::ready);
      auto t = tap.get();
      // Taken once the deliberate change is settled, or refused as still saving.
      if (t) {
        tapKept = true;
      } else {
        EXPECT_EQ(t.error(), kTimedOut);
      }
    }
    // What the data file holds the moment the answer comes.
    const Ops onDiskAtAnswer = inTime ? ops_on_disk() : Ops{};
    if (!c.releaseAfter) {
      // The stalled copy ends after the answer: one that held the refused
      // change goes without replacing the data file, and nothing else is
      // asked for at once (the settle).
      release();
      ASSERT_TRUE(wait_until([&] { return !std::filesystem::exists(tmp()); }));
      if (!c.tapSaveInFlight) {
        EXPECT_EQ(slurp(file()), seeded);
      }
    }
    if (releaser.joinable()) releaser.join();
    auto answer = deliberate.get();
    if (c.kept) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(onDiskAtAnswer, Ops{"deliberate"});
      answered = {"deliberate"};
    } else {
      ASSERT_FALSE(answer);
      if (c.renameFails) {
        EXPECT_TRUE(answer.error().starts_with("保存失败，未写入：替换数据文件失败：")) << answer.error();
      } else {
        EXPECT_EQ(answer.error(), kTimedOut);
      }
      EXPECT_NE(onDiskAtAnswer, Ops{"deliberate"});
    }
    if (tapKept) answered.push_back("tap during");
    if (c.tickDuring) {
      ASSERT_EQ(tick.wait_for(kAnswerWithin), std::future_status::ready);
      answered.push_back("tick");
    }
    EXPECT_EQ(store.lock()->ops, answered);

    // Once the disk works, the data file holds what was answered.
    if (c.renameFails) std::filesystem::remove_all(file());
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(ops_on_disk(), answered);
    EXPECT_FALSE(std::filesystem::exists(tmp()));
  }
}

}  // namespace
}  // namespace tide
