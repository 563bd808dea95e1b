#include "host/settings/import_commit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "host/care/care_ops.h"
#include "host/test_host.h"
#include "support/odd_objects.h"

namespace tide {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kCommitT0 = 1'700'000'000'000;

CareEvent stored_event(std::string id, int64_t start) {
  CareEvent e;
  e.id = std::move(id);
  e.types = {CareType::water};
  e.confirmedByUser = true;
  e.startTime = start;
  e.endTime = start;
  e.createdAt = start;
  return e;
}

BackupPayload backup_with(std::vector<CareEvent> events) {
  StoreData other = default_store_data(kCommitT0 - 86'400'000);
  other.settings.nickname = "备份里的名字";
  other.events = std::move(events);
  return build_backup_payload(other, kCommitT0 - 1000);
}

StoreData local_doc() {
  StoreData d = default_store_data(kCommitT0);
  d.settings.nickname = "本机";
  d.settings.ai.apiKey = "sk-local-secret";
  d.events = {stored_event("shared", kCommitT0 - 5000)};
  return d;
}

TEST(ImportCommit, MergeThenTheSlotIsEmpty) {
  test::TestHost t(kCommitT0, local_doc());
  auto r = import_commit_apply(
      *t.host, backup_with({stored_event("shared", kCommitT0 - 5000), stored_event("theirs", kCommitT0 - 9000)}),
      "merge", std::nullopt, {});
  ASSERT_TRUE(r) << r.error();
  {
    auto doc = t.host->lock_store();
    ASSERT_EQ(doc->events.size(), 2u);
    EXPECT_EQ(doc->events[0].id, "theirs");
    EXPECT_EQ(doc->events[0].source, EventSource::import);
    EXPECT_EQ(doc->settings.nickname, "本机");
    EXPECT_EQ(doc->lastBackupAt, std::optional<int64_t>(kCommitT0));
    ASSERT_TRUE(doc->lastBackupPath);
    const fs::path snap = *doc->lastBackupPath;
    EXPECT_EQ(snap.parent_path(), t.dir.path() / "backups");
    struct stat st {};
    ASSERT_EQ(::stat(snap.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(snap);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text.find("sk-local-secret"), std::string::npos);
    EXPECT_NE(text.find("\"shared\""), std::string::npos);
  }
  EXPECT_EQ(import_commit_apply(*t.host, std::nullopt, "merge", std::nullopt, {}).error(),
            "没有待导入的备份，请重新选择文件");
}

// The snapshot is made afresh whatever stands at its name: nothing there is
// opened or written through.
TEST(ImportCommit, OddObjectsAtTheSnapshotsNameMakeWay) {
  for (const auto& odd : test::odd_objects()) {
    SCOPED_TRACE(odd.what);
    test::TestHost t(kCommitT0, local_doc());
    const fs::path snap = t.dir.path() / "backups" / ("pre-import-" + std::to_string(t.host->now()) + ".json");
    fs::create_directories(snap.parent_path());
    ASSERT_TRUE(test::plant_odd_object(snap, odd.kind));
    auto r = import_commit_apply(*t.host, backup_with({stored_event("theirs", kCommitT0 - 9000)}), "merge",
                                 std::nullopt, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(t.host->lock_store()->lastBackupPath, std::optional<std::string>(snap.string()));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(snap)));
    EXPECT_NE(test::read_whole(snap).find("\"shared\""), std::string::npos);
    EXPECT_TRUE(test::odd_object_kept_aside(snap, odd.kind));
  }
}

TEST(ImportCommit, RefusalsLeaveTheDocument) {
  auto conflicting = stored_event("shared", kCommitT0 - 1);
  struct Case {
    std::string mode;
    std::optional<std::string> blanket;
    std::string error;
  };
  const Case cases[] = {
      {"Merge", std::nullopt, "未知的导入方式"},
      {"merge", std::nullopt, "请先逐条处理导入冲突。"},
      {"merge", "later", "冲突选项只能是保留本机、使用导入或跳过"},
  };
  for (const auto& c : cases) {
    test::TestHost t(kCommitT0, local_doc());
    const StoreData before = [&] {
      auto d = t.host->lock_store();
      return *d;
    }();
    auto r = import_commit_apply(*t.host, backup_with({conflicting}), c.mode, c.blanket, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    auto d = t.host->lock_store();
    EXPECT_EQ(*d, before);
  }
}

TEST(ImportCommit, UseImportAndReplace) {
  auto conflicting = stored_event("shared", kCommitT0 - 1);
  {
    test::TestHost t(kCommitT0, local_doc());
    ASSERT_TRUE(import_commit_apply(*t.host, backup_with({conflicting}), "merge", "useImport", {}));
    auto d = t.host->lock_store();
    EXPECT_EQ(d->events.at(0).startTime, kCommitT0 - 1);
  }
  {
    test::TestHost t(kCommitT0, local_doc());
    ASSERT_TRUE(
        import_commit_apply(*t.host, backup_with({conflicting, stored_event("b", 3)}), "replace", std::nullopt, {}));
    auto d = t.host->lock_store();
    EXPECT_EQ(d->events.size(), 2u);
    EXPECT_EQ(d->settings.nickname, "本机");
    EXPECT_EQ(d->settings.ai.apiKey, "sk-local-secret");
  }
}

TEST(ImportCommit, SnapshotAndSaveFailures) {
  {
    test::TestHost t(kCommitT0, local_doc());
    std::ofstream(t.dir.path() / "backups") << "a file where the folder goes";
    auto r = import_commit_apply(*t.host, backup_with({stored_event("x", 1)}), "merge", std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("保存当前快照失败，导入已取消：创建备份目录失败：")) << r.error();
  }
  struct Blocked {
    std::string what;
    std::vector<std::string> folders;  // standing where the saves write
    std::string error;                 // after "保存导入结果失败，已回滚："
  };
  const Blocked blocked[] = {
      // Both temporaries: the result's text written ahead, and the save's own.
      {"every save's text", {"tide-well.prepared.tmp", "tide-well.tmp"}, "写入失败：目标是一个文件夹（{}tide-well.tmp）"},
      // The texts are written, but none takes the data file's place.
      {"the data file", {"tide-well.json", "tide-well.json/kept"}, "替换数据文件失败：目标是一个文件夹（{}tide-well.json）"},
  };
  for (const auto& b : blocked) {
    for (const std::string mode : {"merge", "replace"}) {
      // The result is saved before the answer: a save that fails puts the
      // document back as it was, takes the safety copy away and says so; the
      // first save that works writes the document as it was.
      SCOPED_TRACE(mode + ", a folder in the way of " + b.what);
      test::TestHost t(kCommitT0, local_doc());
      const StoreData before = *t.host->lock_store();
      const std::string folder = (t.dir.path() / "").string();
      for (const auto& f : b.folders) {
        fs::remove(t.dir.path() / f);
        fs::create_directory(t.dir.path() / f);
      }
      auto r = import_commit_apply(*t.host, backup_with({stored_event("x", 1)}), mode, std::nullopt, {});
      ASSERT_FALSE(r);
      std::string error = b.error;
      error.replace(error.find("{}"), 2, folder);
      EXPECT_EQ(r.error(), "保存导入结果失败，已回滚：" + error);
      EXPECT_EQ(*t.host->lock_store(), before);
      EXPECT_TRUE(fs::is_empty(t.dir.path() / "backups"));
      EXPECT_FALSE(fs::is_regular_file(t.dir.path() / "tide-well.prepared.tmp"));
      for (const auto& f : b.folders) fs::remove_all(t.dir.path() / f);
      ASSERT_TRUE(t.host->store().flush());
      const std::string text = test::read_whole(t.data_file());
      EXPECT_EQ(text.find("\"x\""), std::string::npos);
      EXPECT_NE(text.find("\"shared\""), std::string::npos);
    }
  }
  {
    // A full disk, made with the file size limit: the snapshot stops part
    // way and is not kept; the one written before it is.
    test::TestHost t(kCommitT0, local_doc());
    ASSERT_TRUE(import_commit_apply(*t.host, backup_with({stored_event("x", 1)}), "merge", std::nullopt, {}));
    const fs::path kept = *t.host->lock_store()->lastBackupPath;
    const auto keptSize = fs::file_size(kept);
    t.clock->advance(1);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = keptSize / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto r = import_commit_apply(*t.host, backup_with({stored_event("y", 2)}), "merge", std::nullopt, {});
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "保存当前快照失败，导入已取消：写入快照失败：文件超过系统允许的大小");
    std::vector<fs::path> snapshots{fs::directory_iterator(t.dir.path() / "backups"), {}};
    EXPECT_EQ(snapshots, std::vector<fs::path>{kept});
    EXPECT_EQ(fs::file_size(kept), keptSize);
    EXPECT_EQ(t.host->lock_store()->events.size(), 2u);
  }
}

// Taps sent all through a commit, answered before, during and after it:
// each one answered is kept. When the commit's save works, in the result or
// (what a replace takes out) in the safety copy; when it fails after the swap
// (the file size limit stops the far larger result, not the document or its
// safety copy), in the document put back, with nothing of the import.
TEST(ImportCommit, EveryTapAnsweredAroundTheCommitIsKept) {
  std::vector<CareEvent> theirs;
  for (int i = 0; i < 4000; ++i) theirs.push_back(stored_event("theirs-" + std::to_string(i), kCommitT0 - 9000 - i));
  const BackupPayload big = backup_with(theirs);
  struct Case {
    std::string mode;
    bool saveFails;
  };
  for (const Case& c : {Case{"merge", false}, Case{"replace", false}, Case{"merge", true}, Case{"replace", true}}) {
    SCOPED_TRACE(c.mode + (c.saveFails ? ", its save failing" : ""));
    test::TestHost t(kCommitT0, local_doc());
    // Rewards in the ledger the commit copies, beside those taps add meanwhile.
    CareConfirmRequest before;
    before.eventId = "before";
    ASSERT_TRUE(confirm_care_apply(*t.host, {CareType::water}, before));
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (c.saveFails) {
      struct rlimit small = old;
      small.rlim_cur = 1024 * 1024;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }

    std::atomic<bool> done{false};
    std::vector<std::string> answered;
    std::thread tapper([&] {
      for (int i = 0; !done; ++i) {
        CareConfirmRequest tap;
        tap.eventId = "tap-" + std::to_string(i);
        if (confirm_care_apply(*t.host, {CareType::water}, tap)) answered.push_back(*tap.eventId);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    auto r = import_commit_apply(*t.host, big, c.mode, std::nullopt, {});
    done = true;
    tapper.join();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(answered.empty());
    ASSERT_TRUE(t.host->store().flush());
    auto d = t.host->lock_store();
    std::set<std::string> rewards;
    for (const auto& r : d->ledger) EXPECT_TRUE(rewards.insert(r.id).second) << "a reward twice: " << r.id;
    if (c.saveFails) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().starts_with("保存导入结果失败，已回滚：写入失败：")) << r.error();
      for (const auto& id : answered) EXPECT_TRUE(find_care_event(*d, id)) << id;
      EXPECT_FALSE(find_care_event(*d, "theirs-0"));
      EXPECT_TRUE(find_care_event(*d, "shared"));
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(find_care_event(*d, "theirs-0"));
    ASSERT_TRUE(d->lastBackupPath);
    auto copy = validate_backup(test::read_whole(*d->lastBackupPath));
    ASSERT_TRUE(copy);
    StoreData copied;
    copied.events = copy->data.events;
    for (const auto& id : answered) EXPECT_TRUE(find_care_event(*d, id) || find_care_event(copied, id)) << id;
  }
}

// The tick changes its meters (the runtime record among them) and writes
// them to their own file without marking a change: one that lands before,
// during or after the commit's work is kept, never overwritten by the
// document the commit built from its copy.
TEST(ImportCommit, AMeterChangedUnmarkedAroundTheCommitIsKept) {
  std::vector<CareEvent> theirs;
  for (int i = 0; i < 4000; ++i) theirs.push_back(stored_event("theirs-" + std::to_string(i), kCommitT0 - 9000 - i));
  const BackupPayload big = backup_with(theirs);
  test::TestHost t(kCommitT0, local_doc());
  // Each step counts on from the document's own value: one lost shows as a
  // count short at the end.
  t.host->lock_store()->runtime.lastCountedAt = 0;
  std::atomic<bool> done{false};
  int64_t steps = 0;
  std::thread ticker([&] {
    for (; !done; ++steps) {
      {
        auto d = t.host->lock_store();
        d->runtime.lastCountedAt = *d->runtime.lastCountedAt + 1;
      }
      (void)t.host->store().save_meters();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto r = import_commit_apply(*t.host, big, "merge", std::nullopt, {});
  done = true;
  ticker.join();
  ASSERT_TRUE(r) << r.error();
  auto d = t.host->lock_store();
  EXPECT_EQ(d->runtime.lastCountedAt, std::optional<int64_t>(steps));
  EXPECT_TRUE(find_care_event(*d, "theirs-0"));
}

// A safety copy cut short (the program killed while it wrote one) leaves
// only its hidden temporary, which the next start removes; whole copies stay.
TEST(ImportCommit, AStartRemovesWhatASafetyCopyCutShortLeft) {
  test::TestHost t(kCommitT0, local_doc());
  ASSERT_TRUE(import_commit_apply(*t.host, backup_with({stored_event("x", 1)}), "merge", std::nullopt, {}));
  const fs::path kept = *t.host->lock_store()->lastBackupPath;
  const fs::path cut = kept.parent_path() / ("." + kept.filename().string() + ".a1B2c3");
  std::ofstream(cut) << "{\"schema\":3,";
  t.host.reset();
  HostSetup setup;
  setup.dataDir = t.dir.path();
  setup.shell = &t.shell;
  setup.clock = t.clock;
  setup.probes = &t.probes;
  setup.updater.unsetManifestIsBlank = true;
  auto again = setup_host(setup);
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_TRUE(fs::exists(kept));
}

TEST(ImportCommit, ChoicesReadFromObjectsOrPairs) {
  auto ok = read_conflict_choices(nlohmann::json::parse(R"([{"id":"a","mode":"skip","x":1},["b","useImport"],{}])"));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[1].id, "b");
  EXPECT_EQ((*ok)[1].mode, "useImport");
  EXPECT_EQ((*ok)[2].id, "");
  EXPECT_TRUE(read_conflict_choices(nullptr)->empty());
  EXPECT_FALSE(read_conflict_choices(nlohmann::json::parse(R"([["a","b","c"]])")));
  EXPECT_FALSE(read_conflict_choices(nlohmann::json::parse(R"({"id":"a"})")));
}

}  // namespace
}  // namespace tide
