// The store's background writer on real files: changes answer at once and
// reach the disk later, coalesced; a failed save keeps the change in memory,
// is reported and tried again, a new change waits for that try, and while it
// still fails new changes are refused;
// the deliberate changes answer after their own save; flush and destruction
// leave nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/store.h"
#include "support/odd_objects.h"
#include "temp_dir.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::slurp;
using testing::TempDir;

// What the save listener was told, in order, with a wait for the next call.
class Told {
 public:
  Store::SaveListener listener() {
    return [this](const std::optional<SaveFailure>& failure) {
      std::lock_guard lock(m_);
      calls_.push_back(failure ? std::optional<std::string>(failure->text) : std::nullopt);
      cv_.notify_all();
    };
  }
  // Waits (up to ten seconds) until `n` calls have come; the calls so far.
  std::vector<std::optional<std::string>> wait_for(std::size_t n) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= n; });
    return calls_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::optional<std::string>> calls_;
};

std::string text_of(Store& store) { return write_pretty(*store.lock()); }

class StoreWriter : public ::testing::Test {
 protected:
  testing::TzGuard tz{"UTC"};
  TempDir dir;
  std::filesystem::path file() const { return dir / "tide-well.json"; }
};

TEST_F(StoreWriter, FlushLeavesOnDiskExactlyWhatIsInMemory) {
  Store store(file(), default_store_data(1));
  EXPECT_TRUE(store.flush());  // nothing changed: nothing written
  EXPECT_FALSE(std::filesystem::exists(file()));

  for (int i = 0; i < 30; ++i) ASSERT_TRUE(mutate(store, [&](StoreData& d) { d.ops.push_back(std::to_string(i)); }));
  ASSERT_TRUE(store.flush());
  EXPECT_FALSE(store.dirty());
  EXPECT_EQ(slurp(file()), text_of(store));
  EXPECT_FALSE(std::filesystem::exists(dir / "tide-well.tmp"));
}

TEST_F(StoreWriter, ChangesWhileTheWriterWaitsAreCoalesced) {
  Store store(file(), default_store_data(1));
  {
    // The writer is woken by the first change but cannot copy the document
    // until all ten are made.
    auto doc = store.lock();
    for (int i = 0; i < 10; ++i)
      ASSERT_TRUE(mutate_in_place_locked(store, *doc, [&](StoreData& d) { d.ops.push_back(std::to_string(i)); }));
  }
  ASSERT_TRUE(store.wait_saved());
  EXPECT_LE(store.save_stats().saves, 2u);
  EXPECT_EQ(read_text<StoreData>(slurp(file()))->ops.size(), 10u);
}

TEST_F(StoreWriter, AnAskedSaveSettlesUnlessSomebodyWaits) {
  // Changes in quick succession share one copy, taken once they settle; a
  // wait for the save takes it at once.
  std::string expected;
  {
    Store store(file(), default_store_data(1), Store::Options{.settle = std::chrono::hours(1)});
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(mutate(store, [&](StoreData& d) { d.ops.push_back(std::to_string(i)); }));
    EXPECT_EQ(store.save_stats().saves, 0u);
    EXPECT_FALSE(std::filesystem::exists(file()));
    ASSERT_TRUE(store.wait_saved());
    EXPECT_EQ(store.save_stats().saves, 1u);
    EXPECT_EQ(slurp(file()), text_of(store));
    // The next one settles too; the end of the program does not wait for it.
    ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("last"); }));
    EXPECT_EQ(store.save_stats().saves, 1u);
    expected = text_of(store);
  }
  EXPECT_EQ(slurp(file()), expected);
}

// Whether the file comes to hold `text` within a minute (the writer saves on
// its own thread).
bool comes_to_hold(const std::filesystem::path& path, std::string_view text) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (slurp(path).find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return slurp(path).find(text) != std::string::npos;
}

// Saves deferred for a prepared save are deferred a few seconds at most: a
// write ahead that stalls does not keep a change from the disk.
TEST_F(StoreWriter, ADeferredSaveGoesOnPastItsLimit) {
  Store store(file(), default_store_data(1),
              Store::Options{.settle = std::chrono::milliseconds(0), .deferLimit = std::chrono::milliseconds(100)});
  auto deferral = store.defer_saves();
  store.lock()->settings.nickname = "小獭";
  store.changed();
  EXPECT_TRUE(comes_to_hold(file(), "小獭"));
}

// A deferral that begins while the writer, already set on a save only asked
// for, waits for the document takes effect there: no copy is taken (one
// would send the prepared save the long way round), and the change is
// saved once the deferral ends.
TEST_F(StoreWriter, ADeferralBegunWhileTheWriterWaitsForTheDocumentTakesNoCopy) {
  Store store(file(), default_store_data(1),
              Store::Options{.settle = std::chrono::milliseconds(0), .deferLimit = std::chrono::seconds(60)});
  const auto copies = store.copies_taken();
  Store::SaveDeferral deferral;
  {
    auto doc = store.lock();
    doc->settings.nickname = "小獭";
    store.changed();
    // The writer sees a save due, nothing deferred, and waits for the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    deferral = store.defer_saves();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(store.copies_taken(), copies);
  EXPECT_EQ(slurp(file()).find("小獭"), std::string::npos);
  deferral.reset();
  EXPECT_TRUE(comes_to_hold(file(), "小獭"));
}

// A wait that comes while a save is under way is answered by that save and
// asks for nothing beyond it: the next change keeps to a deferral (and to its
// settle) as any change does, instead of being copied at once.
TEST_F(StoreWriter, AWaitAnsweredByTheSaveUnderWayLeavesTheNextChangeDeferred) {
  Store store(file(), default_store_data(1),
              Store::Options{.settle = std::chrono::milliseconds(0), .deferLimit = std::chrono::seconds(60)});
  std::thread waiter;
  {
    auto doc = store.lock();
    doc->ops.push_back("first");
    store.changed();
    // The writer is set on this save and waits for the lock; the wait comes meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    waiter = std::thread([&store] { EXPECT_TRUE(store.wait_saved()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  waiter.join();
  const auto copies = store.copies_taken();
  auto deferral = store.defer_saves();
  store.lock()->settings.nickname = "小獭";
  store.changed();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(store.copies_taken(), copies);
  EXPECT_EQ(slurp(file()).find("小獭"), std::string::npos);
  deferral.reset();
  EXPECT_TRUE(comes_to_hold(file(), "小獭"));
}

TEST_F(StoreWriter, BatchedChangesWaitForASaveToBeAskedFor) {
  Store store(file(), default_store_data(1));
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("asked"); }));
  ASSERT_TRUE(store.wait_saved());
  const std::string asked = slurp(file());
  {
    auto doc = store.lock();
    doc->ops.push_back("batched");
    store.mark_dirty();
  }
  EXPECT_TRUE(store.dirty());
  ASSERT_TRUE(store.wait_saved());  // nothing asked for since
  EXPECT_EQ(slurp(file()), asked);
  store.request_save();
  ASSERT_TRUE(store.wait_saved());
  EXPECT_EQ(slurp(file()), text_of(store));
  EXPECT_FALSE(store.dirty());
}

TEST_F(StoreWriter, WhileSavingFailsChangesAreRefusedUntilTheRetryWorks) {
  Store store(file(), default_store_data(1),
              Store::Options{std::chrono::milliseconds(20), std::chrono::milliseconds(40)});
  Told told;
  store.set_save_listener(told.listener());
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_1"); }));
  ASSERT_TRUE(store.wait_saved());
  const std::string before = slurp(file());

  // A folder where the temporary sibling goes: the change answered before the
  // failure is known stays in memory; the file keeps the last saved document.
  std::filesystem::create_directory(dir / "tide-well.tmp");
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_2"); }));
  auto failed = store.wait_saved();
  ASSERT_FALSE(failed);
  const std::string why = "写入失败：目标是一个文件夹（" + (dir / "tide-well.tmp").string() + "）";
  EXPECT_EQ(failed.error(), why);
  EXPECT_EQ(store.save_trouble(), (SaveFailure{why, StorageTrouble::unwritable}));
  EXPECT_EQ(slurp(file()), before);
  EXPECT_TRUE(store.dirty());

  // Every kind of change waits for a new try, which fails too: it is refused
  // and changes nothing; told once.
  const std::string refusal = "保存失败，未写入：" + why;
  auto copied = mutate(store, [](StoreData& d) { d.ops.push_back("op_3"); });
  auto inPlace = mutate_in_place(store, [](StoreData& d) -> std::expected<int, std::string> {
    d.ops.push_back("op_3");
    return 1;
  });
  auto deliberate = mutate_saved(store, [](StoreData& d) { d.ops.clear(); });
  for (const auto* error : {&copied.error(), &inPlace.error(), &deliberate.error()}) EXPECT_EQ(*error, refusal);
  EXPECT_EQ(store.lock()->ops, (std::vector<std::string>{"op_1", "op_2"}));
  EXPECT_EQ(told.wait_for(1), (std::vector<std::optional<std::string>>{why}));

  // Without another change the retry brings the acknowledged one to the file
  // once the way is clear, and changes are taken again.
  std::filesystem::remove(dir / "tide-well.tmp");
  const auto calls = told.wait_for(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], std::nullopt);
  EXPECT_FALSE(store.save_failure());
  EXPECT_EQ(read_text<StoreData>(slurp(file()))->ops, (std::vector<std::string>{"op_1", "op_2"}));
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_3"); }));
  ASSERT_TRUE(store.wait_saved());
  EXPECT_EQ(slurp(file()), text_of(store));
}

TEST_F(StoreWriter, TheFirstChangeAfterTheStorageWorksAgainIsTaken) {
  // A back-off far longer than the test: only the change's own ask can bring
  // the new try.
  Store store(file(), default_store_data(1), Store::Options{std::chrono::hours(1), std::chrono::hours(1)});
  struct Case {
    const char* path;
    std::function<std::expected<void, std::string>()> change;
    bool savedOnAnswer;
  };
  const Case cases[] = {
      {"mutate", [&] { return mutate(store, [](StoreData& d) { d.ops.push_back("mutate"); }); }, false},
      {"mutate_in_place",
       [&] { return mutate_in_place(store, [](StoreData& d) { d.ops.push_back("mutate_in_place"); }); }, false},
      {"mutate_saved", [&] { return mutate_saved(store, [](StoreData& d) { d.ops.push_back("mutate_saved"); }); },
       true},
  };
  for (const auto& c : cases) {
    // A folder where the temporary file goes: the save fails and is known to.
    std::filesystem::create_directory(dir / "tide-well.tmp");
    store.changed();
    ASSERT_FALSE(store.wait_saved()) << c.path;
    ASSERT_TRUE(store.save_failure()) << c.path;
    std::filesystem::remove(dir / "tide-well.tmp");

    auto answered = c.change();
    ASSERT_TRUE(answered) << c.path << ": " << answered.error();
    if (!c.savedOnAnswer) {
      ASSERT_TRUE(store.wait_saved()) << c.path;
    }
    EXPECT_EQ(read_text<StoreData>(slurp(file()))->ops.back(), c.path);
    EXPECT_FALSE(store.save_failure()) << c.path;
  }
}

TEST_F(StoreWriter, ADeliberateChangeAnswersAfterItsSaveOrIsUndone) {
  // A settle far longer than the test: only the deliberate change's own save
  // can have written the file when it answers.
  Store store(file(), default_store_data(1), Store::Options{.settle = std::chrono::hours(1)});
  Told told;
  store.set_save_listener(told.listener());
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("tap"); }));
  ASSERT_TRUE(mutate_saved(store, [](StoreData& d) { d.ops.push_back("note"); }));
  EXPECT_EQ(read_text<StoreData>(slurp(file()))->ops, (std::vector<std::string>{"tap", "note"}));
  EXPECT_FALSE(store.dirty());

  // Its save fails: the change is undone, what was answered before stays.
  const std::string before = slurp(file());
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("tap_2"); }));
  std::filesystem::create_directory(dir / "tide-well.tmp");
  auto undone = mutate_saved(store, [](StoreData& d) { d.ops.clear(); });
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error(), "保存失败，未写入：写入失败：目标是一个文件夹（" + (dir / "tide-well.tmp").string() + "）");
  EXPECT_EQ(store.lock()->ops, (std::vector<std::string>{"tap", "note", "tap_2"}));
  EXPECT_EQ(slurp(file()), before);
  // The writer tells of it and refuses what follows until a save works.
  EXPECT_EQ(told.wait_for(1).size(), 1u);
  EXPECT_FALSE(mutate(store, [](StoreData& d) { d.ops.push_back("tap_3"); }));
  std::filesystem::remove(dir / "tide-well.tmp");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(told.wait_for(2).size(), 2u);
  EXPECT_EQ(read_text<StoreData>(slurp(file()))->ops, (std::vector<std::string>{"tap", "note", "tap_2"}));
}

TEST_F(StoreWriter, AFlushWithALimitAnswersWhenTheSaveDoesNotEnd) {
  Store store(file(), default_store_data(1));
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_1"); }));
  {
    // The writer cannot copy the document while it is held.
    auto doc = store.lock();
    auto late = store.flush_within(std::chrono::milliseconds(50));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "保存没有在限定的时间内完成");
  }
  EXPECT_TRUE(store.flush_within(std::chrono::seconds(60)));
  EXPECT_EQ(slurp(file()), text_of(store));
}

TEST_F(StoreWriter, FlushTriesAFailingSaveAgainAtOnce) {
  // A back-off far longer than the test: only the flush can bring the save.
  Store store(file(), default_store_data(1), Store::Options{std::chrono::hours(1), std::chrono::hours(1)});
  std::filesystem::create_directory(dir / "tide-well.tmp");
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_1"); }));
  EXPECT_FALSE(store.flush());
  std::filesystem::remove(dir / "tide-well.tmp");
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(slurp(file()), text_of(store));
}

// Whatever else stands at the temporary file's name goes, a link itself and
// never what it points at, and nothing there is opened (a FIFO held the
// writer for good); a folder stays and fails the save, which says so.
TEST_F(StoreWriter, OddObjectsAtTheTemporaryFileNeverHoldTheSave) {
  for (const auto& odd : test::odd_objects()) {
    SCOPED_TRACE(odd.what);
    TempDir here;
    const auto data = here / "tide-well.json";
    const auto tmp = here / "tide-well.tmp";
    Store store(data, default_store_data(1), Store::Options{std::chrono::hours(1), std::chrono::hours(1)});
    ASSERT_TRUE(test::plant_odd_object(tmp, odd.kind));
    ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_1"); }));
    auto saved = store.wait_saved();
    if (odd.kind == test::OddKind::folder) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), "写入失败：目标是一个文件夹（" + tmp.string() + "）");
      EXPECT_EQ(test::read_whole(tmp / "kept"), test::kOutsideText);
      std::filesystem::remove_all(tmp);
      ASSERT_TRUE(store.flush());
    } else {
      ASSERT_TRUE(saved) << saved.error();
      EXPECT_TRUE(test::odd_object_kept_aside(tmp, odd.kind));
    }
    EXPECT_EQ(slurp(data), text_of(store));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
  }
}

// A save whose text would pass what the load path reads back is refused as
// on a full disk and never written: the file on disk stays the last one the
// next start reads.
TEST_F(StoreWriter, ASavePastTheReadCapIsRefusedAndNothingIsWritten) {
  Store::Options options{std::chrono::hours(1), std::chrono::hours(1)};
  options.fileCap = write_pretty(default_store_data(1)).size() + 4096;
  Store store(file(), default_store_data(1), options);
  Told told;
  store.set_save_listener(told.listener());
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_1"); }));
  ASSERT_TRUE(store.wait_saved());
  const std::string before = slurp(file());

  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back(std::string(8192, 'x')); }));
  auto failed = store.wait_saved();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kDataTooLarge);
  EXPECT_EQ(store.save_trouble(), (SaveFailure{std::string(kDataTooLarge), StorageTrouble::full}));
  EXPECT_EQ(told.wait_for(1), (std::vector<std::optional<std::string>>{std::string(kDataTooLarge)}));
  EXPECT_EQ(*store.refuse_change(), "保存失败，未写入：" + std::string(kDataTooLarge));
  EXPECT_EQ(slurp(file()), before);
  EXPECT_FALSE(std::filesystem::exists(dir / "tide-well.tmp"));
}

TEST_F(StoreWriter, DestructionSavesAPendingChange) {
  std::string expected;
  {
    Store store(file(), default_store_data(1));
    {
      auto doc = store.lock();  // the writer cannot start before the store goes
      doc->ops.push_back("last");
      store.changed();
      expected = write_pretty(*doc);
    }
  }
  EXPECT_EQ(slurp(file()), expected);
}

TEST_F(StoreWriter, AChangeThatThrowsHalfWayIsNeverSaved) {
  Store store(file(), default_store_data(1));
  ASSERT_TRUE(mutate_in_place(store, [](StoreData& d) { d.ops.push_back("op_1"); }));
  ASSERT_TRUE(store.flush());
  const std::string saved = slurp(file());

  // An error answered before any change: nothing to save, nothing distrusted.
  auto refused = mutate_in_place(
      store, [](StoreData&) -> std::expected<int, std::string> { return std::unexpected(std::string("不行")); });
  ASSERT_FALSE(refused);
  EXPECT_FALSE(store.dirty());

  EXPECT_THROW(mutate_in_place(store,
                               [](StoreData& d) {
                                 d.ops.push_back("half");
                                 throw std::runtime_error("boom");
                               }),
               std::runtime_error);
  ASSERT_TRUE(mutate_in_place(store, [](StoreData& d) { d.ops.push_back("op_2"); }));
  auto flushed = store.flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error(), "内存中的数据在一次未完成的修改后不再可信，已停止保存");
  EXPECT_EQ(slurp(file()), saved);
}

}  // namespace
}  // namespace tide
