// The atomic save, the mutation protocol and the load path,
// on real files in a temporary folder.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <thread>

#include "store/private_dir.h"
#include "store/file_io.h"
#include "store/load.h"
#include "store/meters_file.h"
#include "store/store.h"
#include "temp_dir.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::slurp;
using testing::TempDir;
using testing::write_file;

// A failed stat leaves the struct zeroed, so a missing path reads as mode 0 and fails the 0600 and
// 0700 checks instead of comparing garbage. It follows links; the mask keeps the permission,
// set-id and sticky bits and drops the file type.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// gtest builds a new fixture for each test, so every test starts with its own empty folder.
class StoreSave : public ::testing::Test {
 protected:
  testing::TzGuard tz{"UTC"};
  TempDir tmp;
};

TEST_F(StoreSave, CreatesPrivateFoldersAndFile) {
  // With the mask cleared, the modes checked below must come from the store itself. A strict mask
  // such as 077 would turn a careless 0777 into 0700 and hide the mistake.
  const mode_t old = ::umask(0);
  const auto file = tmp / "a/b/tide-well.json";
  Store store(file, default_store_data(5));
  {
    // store_save is called directly here, on this thread and with the document locked, so the
    // result is known at once without waiting for a background save.
    auto doc = store.lock();
    ASSERT_TRUE(store_save(store, *doc));
  }
  ::umask(old);
  EXPECT_EQ(slurp(file), write_pretty(default_store_data(5)));
  EXPECT_FALSE(std::filesystem::exists(tmp / "a/b/tide-well.tmp"));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(tmp / "a/b"), 0700u);
  EXPECT_EQ(mode_of(tmp / "a"), 0700u);
}

// Goes through what can stand at the folder's path: nothing, an own folder, a link, a plain file
// and a folder of another user. Only an own, real folder has its mode changed; the link and the
// foreign folder are accepted as they are.
TEST_F(StoreSave, PrivateFolderIsMadeOrTightened) {
  namespace fs = std::filesystem;
  // Missing, with a missing parent: both made 0700.
  ASSERT_TRUE(ensure_private_dir(tmp / "new/data"));
  EXPECT_EQ(mode_of(tmp / "new"), 0700u);
  EXPECT_EQ(mode_of(tmp / "new/data"), 0700u);
  // Ours and too open: tightened.
  fs::create_directory(tmp / "open");
  ::chmod((tmp / "open").c_str(), 0755);
  ASSERT_TRUE(ensure_private_dir(tmp / "open"));
  EXPECT_EQ(mode_of(tmp / "open"), 0700u);
  // A link to a folder: neither it nor its target is changed.
  fs::create_directory(tmp / "target");
  ::chmod((tmp / "target").c_str(), 0755);
  fs::create_directory_symlink(tmp / "target", tmp / "link");
  EXPECT_TRUE(ensure_private_dir(tmp / "link"));
  // mode_of follows links, so the target is asked by its own name: 0755 means that nothing was
  // tightened through the link.
  EXPECT_EQ(mode_of(tmp / "target"), 0755u);
  // A file in the way.
  write_file(tmp / "file", "x");
  auto blocked = ensure_private_dir(tmp / "file");
  ASSERT_FALSE(blocked);
  // The error is a plain errno value, which callers can compare or turn into their own text.
  EXPECT_EQ(blocked.error(), ENOTDIR);
  // Someone else's folder (only root can make one here).
  if (::geteuid() == 0) {
    fs::create_directory(tmp / "theirs");
    ::chmod((tmp / "theirs").c_str(), 0755);
    // The owner now differs from the effective user, root, which is what makes the folder foreign.
    // Run as another user, the test skips this part.
    ASSERT_EQ(::chown((tmp / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(ensure_private_dir(tmp / "theirs"));
    EXPECT_EQ(mode_of(tmp / "theirs"), 0755u);
  }
}

// Each case puts one obstacle in the way of a save and checks the exact error text, that an
// existing data file keeps its content, and that no temporary file is left.
TEST_F(StoreSave, FailureStepsLeaveTheDataFileAlone) {
  const std::string before = "previous content";
  struct Case {
    const char* name;
    // Runs on the fresh folder before the store is made; null when the case needs no obstacle on
    // disk.
    std::function<void(const std::filesystem::path& dir)> setup;
    // Edits the document that is handed to the save; null leaves the defaults.
    std::function<void(StoreData&)> change;
    // May hold the mark {dir}, replaced below by the case's folder, whose name is known only at
    // run time.
    std::string error;
    // True when the case itself put a folder at the temporary name, which must still be there
    // after the failure.
    bool tmp_is_foreign_folder;
  };
  const std::vector<Case> cases = {
      {"file where the folder should be", [](const std::filesystem::path& dir) { write_file(dir / "blocker", "x"); },
       nullptr, "创建数据目录失败：路径中有一项不是文件夹", false},
      {"folder named like the temporary file",
       [](const std::filesystem::path& dir) { std::filesystem::create_directory(dir / "tide-well.tmp"); }, nullptr,
       "写入失败：目标是一个文件夹（{dir}/tide-well.tmp）", true},
      {"non-empty folder at the data file",
       [](const std::filesystem::path& dir) {
         // A rename cannot put a file over a folder, so this case fails at the last step, after
         // the temporary file was written; that file must then be gone.
         std::filesystem::create_directory(dir / "tide-well.json");
         write_file(dir / "tide-well.json/inside", "x");
       },
       nullptr, "替换数据文件失败：目标是一个文件夹（{dir}/tide-well.json）", false},
      {"schema other than 3", nullptr, [](StoreData& d) { d.schema = 2; }, "写入内容版本不一致", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.setup) c.setup(dir.path());
    // The first case is recognised by the start of its name, so renaming it would change its path.
    // Its data file lies beneath a plain file, where no folder can be made.
    const bool blocked_folder = std::string(c.name).starts_with("file where");
    const auto file = blocked_folder ? dir / "blocker/tide-well.json" : dir / "tide-well.json";
    // Old content is written only where nothing stands yet: the folder planted at the data file's
    // name stays, and beneath the blocker no file could be created.
    if (!std::filesystem::exists(file) && !blocked_folder) write_file(file, before);
    StoreData data = default_store_data(1);
    if (c.change) c.change(data);
    // The store holds an empty document while the save is given another one: store_save writes
    // what it is passed, not what the store keeps.
    Store store(file, StoreData{});
    auto saved = store_save(store, data);
    ASSERT_FALSE(saved) << c.name;
    // What stands in the way is named with its full path.
    std::string error = c.error;
    if (auto at = error.find("{dir}"); at != std::string::npos) error.replace(at, 5, dir.path().string());
    EXPECT_EQ(saved.error(), error) << c.name;
    // True for the temporary folder and the schema cases; in the other two no regular data file
    // ever existed to compare.
    if (std::filesystem::is_regular_file(file)) {
      EXPECT_EQ(slurp(file), before) << c.name;
    }
    auto tmp_file = file;
    tmp_file.replace_extension("tmp");
    // The written temporary file goes with the failure; a folder in its place is left alone.
    EXPECT_EQ(std::filesystem::is_directory(tmp_file), c.tmp_is_foreign_folder) << c.name;
    EXPECT_FALSE(std::filesystem::is_regular_file(tmp_file)) << c.name;
  }
}

// A full disk, made with the file size limit: the write stops part way.
TEST_F(StoreSave, AFullDiskLeavesNoPartialTemporaryFile) {
  const auto file = tmp / "tide-well.json";
  const std::string before = write_pretty(default_store_data(1));
  write_file(file, before);
  StoreData big = default_store_data(2);
  // 400 strings of 40 characters are at least 16,000 bytes, while the limit below leaves room for
  // only 1,000 more than the default document. The write therefore starts and then fails.
  big.ops.assign(400, std::string(40, 'x'));

  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default this signal ends the process. Ignored, it lets the write past the limit fail with
  // EFBIG, which the store can report.
  auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privileges.
  small.rlim_cur = before.size() + 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Store store(file, StoreData{});
  // The limit holds for the whole process, so limit and handler are put back before the first
  // assertion on the result, which could leave the test early.
  auto saved = store_save(store, big);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "写入失败：文件超过系统允许的大小");
  EXPECT_EQ(slurp(file), before);
  EXPECT_FALSE(std::filesystem::exists(tmp / "tide-well.tmp"));
}

// Takes mutate through its three ways out: an exception passes on to the caller, an error is
// returned, and a value is returned. After the first two the document must be as it was before the
// call.
TEST_F(StoreSave, MutationRestoresOnAnErrorOrAThrow) {
  TempDir dir;
  Store store(dir / "tide-well.json", default_store_data(1));
  ASSERT_TRUE(mutate(store, [](StoreData& d) { d.ops.push_back("op_1"); }));

  EXPECT_THROW(mutate(store,
                      [](StoreData& d) {
                        // The list is emptied before the throw, so a missing restore would show as
                        // an empty list instead of op_1.
                        d.ops.clear();
                        throw std::runtime_error("boom");
                      }),
               std::runtime_error);
  EXPECT_EQ(store.lock()->ops, std::vector<std::string>{"op_1"});

  // The return type is spelled out so that the change can answer an error; the same clear as above
  // shows whether it was undone.
  auto refused = mutate(store, [](StoreData& d) -> std::expected<int, std::string> {
    d.ops.clear();
    return std::unexpected(std::string("不行"));
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "不行");
  EXPECT_EQ(store.lock()->ops, std::vector<std::string>{"op_1"});

  auto answered = mutate(store, [](StoreData& d) -> std::expected<int, std::string> {
    d.ops.push_back("op_3");
    return 42;
  });
  ASSERT_TRUE(answered);
  EXPECT_EQ(*answered, 42);
  // mutate answers before its save, so the file may be read only after the flush.
  ASSERT_TRUE(store.flush());
  EXPECT_NE(slurp(dir / "tide-well.json").find("op_3"), std::string::npos);
}

// Two threads make 20 changes each. If one change worked on a stale copy and overwrote the
// other's, fewer than 40 entries would remain.
TEST_F(StoreSave, ConcurrentChangesBothLand) {
  TempDir dir;
  Store store(dir / "tide-well.json", default_store_data(1));
  auto worker = [&](const std::string& prefix) {
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(mutate(store, [&](StoreData& d) { d.ops.push_back(prefix + std::to_string(i)); }));
  };
  std::thread a(worker, "a");
  std::thread b(worker, "b");
  a.join();
  b.join();
  ASSERT_TRUE(store.flush());
  auto back = read_text<StoreData>(slurp(dir / "tide-well.json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ops.size(), 40u);
  // The order in which the threads interleave is open, so the file is compared with memory and not
  // with a fixed list.
  EXPECT_EQ(*back, *store.lock());
}

TEST(NowMs, IsEpochMilliseconds) {
  const std::int64_t a = now_ms();
  // The bound tells the units apart: a clock counting seconds would give a number about a thousand
  // times smaller.
  EXPECT_GT(a, 1'600'000'000'000);
  EXPECT_LE(a, now_ms());
}

// ---------------------------------------------------------------------------
// Load path

struct LoadCase {
  // The text is written as it stands, byte for byte, so a case can hold a byte order mark or
  // broken JSON.
  const char* content;  // nullptr: no data file
  // False means that the defaults are used; a file that was there is then also moved aside.
  bool loads;
};

TEST(LoadPath, AcceptsOrQuarantines) {
  testing::TzGuard tz("UTC");
  // The time is passed in, so both the default document and the quarantine name can be predicted:
  // the name ends in exactly these digits.
  const std::int64_t now = 1'767'225'600'123;
  // Schemas 1 to 3 load, and unknown keys are tolerated. The schema must be written as a plain
  // integer: 3.0, "3" and -1 are refused like 0 and 4. One bad value deep inside, or text after
  // the object, refuses the whole file.
  const LoadCase cases[] = {
      {nullptr, false},
      {R"({"schema":1})", true},
      {R"({"schema":3,"events":[]})", true},
      {R"({"schema":2,"extra":{"x":[1,{"y":null}]}})", true},
      {R"({"schema":4})", false},
      {R"({"schema":0})", false},
      {R"({"schema":3.0})", false},
      {R"({"schema":"3"})", false},
      {R"({"schema":-1})", false},
      {R"({})", false},
      {R"([3])", false},
      {R"({"schema":3,"travel":null})", false},
      {R"({"schema":3,"events":[{"types":[]}]})", false},
      {R"({"schema":3,"settings":{"care":{"gaze":{}}}})", false},
      {"\xEF\xBB\xBF{\"schema\":3}", false},
      {R"({"schema":3} trailing)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto file = dir / "tide-well.json";
    if (c.content) write_file(file, c.content);
    LoadOutcome out = load_store_data(file, now);
    const std::string label = c.content ? c.content : "(missing)";
    EXPECT_EQ(out.loaded, c.loads) << label << " " << out.reason;
    EXPECT_FALSE(out.quarantineFailed) << label;
    if (c.loads) {
      // Files of schema 1 and 2 come back as 3: the upgrade happens in memory, and the file keeps
      // its old text, as checked below.
      EXPECT_EQ(out.data.schema, 3u) << label;
      // None of the accepted texts has this key; it reads as 0 and is not filled with the current
      // time.
      EXPECT_EQ(out.data.createdAt, 0) << label;
      EXPECT_EQ(out.data.pet.daily.at(0).id, "life_0") << label;
      EXPECT_FALSE(out.quarantined) << label;
      EXPECT_EQ(slurp(file), c.content) << label;
    } else {
      EXPECT_EQ(out.data, default_store_data(now)) << label;
      if (c.content) {
        const auto expected = dir / "tide-well.corrupt-1767225600123";
        ASSERT_EQ(out.quarantined, expected) << label;
        EXPECT_EQ(slurp(expected), c.content) << label;
        EXPECT_EQ(mode_of(expected), 0600u) << label;
        EXPECT_FALSE(std::filesystem::exists(file)) << label;
      } else {
        EXPECT_FALSE(out.quarantined);
        // A first start is no fault: nothing is quarantined, and the load creates no file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
      }
    }
  }
}

TEST(LoadPath, RepeatedKeysKeepTheLast) {
  testing::TzGuard tz("UTC");
  TempDir dir;
  write_file(dir / "tide-well.json", R"({"schema":3,"ops":["first"],"ops":["second"]})");
  LoadOutcome out = load_store_data(dir / "tide-well.json", 1);
  ASSERT_TRUE(out.loaded);
  EXPECT_EQ(out.data.ops, std::vector<std::string>{"second"});
}

// The load reads a saved file straight from its text; its verdict, result and
// reason must be those of parsing the file and reading the value, also where
// the text reader alone would answer otherwise.
TEST(LoadPath, ReadsAsTheValueReaderWould) {
  testing::TzGuard tz("UTC");
  // Counted with the outer object, depth 126 makes 127 levels and still loads, while depth 127
  // makes 128 and is refused.
  const auto nested = [](int depth) {
    return R"({"schema":3,"x":)" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
  };
  // A complete file as the store writes it, but of an older schema and with values changed from
  // the defaults, so that a lost field or a skipped upgrade shows.
  StoreData saved = default_store_data(1'700'000'000'000);
  saved.schema = 2;
  saved.ops = {"op_1"};
  saved.settings.care[CareType::water].cupMl = 300;
  struct Case {
    std::string text;
    bool loads;
  };
  // For a repeated key the last value decides: a wrong type in an earlier one is forgiven, in the
  // last one it is not. Broken syntax counts even in a value that is dropped. 18446744073709551617
  // is 2^64 + 1 and would wrap to the valid schema 1 in 64 bits, so it must be refused.
  const Case cases[] = {
      {write_pretty(saved), true},
      {R"({"schema":2,"ops":["a"],"ops":["b"]})", true},
      {R"({"schema":3,"ops":[1],"ops":["b"]})", true},
      {R"({"schema":3,"ops":["b"],"ops":[1]})", false},
      {R"({"schema":3,"schema":1})", true},
      {R"({"schema":3,"schema":4})", false},
      {R"({"schema":3,"settings":{"nickname":"a","nickname":"b"}})", true},
      {R"({"schema":3,"settings":{"care":{"water":{"cupMl":"x"},"water":{"cupMl":400}}}})", true},
      {R"({"schema":3,"x":1,"x":[}]})", false},
      {R"({"schema":3,"x":1,"x":2})", true},
      {R"({"ops":["a"],"schema":1})", true},
      {R"({"ops":["a"]})", false},
      {R"( {"schema" : 1 , "ops":[]})", true},
      {R"({"schema":3e0})", false},
      {R"({"schema":18446744073709551617})", false},
      {R"({"schema":3,"rhythm":[["a"],["b"],8,"x"]})", true},
      {R"({"schema":3,"rhythm":[["a"],["b"],8,"x",5]})", false},
      {R"({"schema":3,"runtime":{"activity":{"locked":null}}})", true},
      {R"({"schema":3,"runtime":{"activity":{"locked":null,"idle":null}}})", false},
      {R"({"schema":3,"events":[{"types":[]}]})", false},
      {R"({"schema":3} x)", false},
      {nested(126), true},
      {nested(127), false},
  };
  for (const auto& c : cases) {
    auto fast = read_store_data_file(c.text);
    auto parsed = parse_json_text(c.text);
    // The reference answer: parse the whole text first, then read the value. A parse error is
    // passed on in the same type, so both ways can be compared alike.
    auto slow = parsed ? value_read_store_data_file(*parsed)
                       : std::expected<StoreData, ReadError>(std::unexpected(parsed.error()));
    const std::string label = c.text.size() > 120 ? c.text.substr(0, 120) : c.text;
    EXPECT_EQ(fast.has_value(), c.loads) << label << " " << (fast ? "" : fast.error().message);
    // Must stop the test on a mismatch, since the branches below read the value or the error of
    // both results.
    ASSERT_EQ(fast.has_value(), slow.has_value()) << label;
    if (fast) {
      EXPECT_EQ(*fast, *slow) << label;
      EXPECT_EQ(fast->schema, 3u) << label;
    } else {
      EXPECT_EQ(fast.error().message, slow.error().message) << label;
    }
  }
}

TEST(LoadPath, NeverOverwritesAnEarlierQuarantine) {
  testing::TzGuard tz("UTC");
  TempDir dir;
  write_file(dir / "tide-well.corrupt-100", "older");
  write_file(dir / "tide-well.json", "newer");
  // The time 100 would give the name corrupt-100, which is taken, so the file goes to the next
  // free number, 101.
  LoadOutcome out = load_store_data(dir / "tide-well.json", 100);
  ASSERT_TRUE(out.quarantined);
  EXPECT_EQ(*out.quarantined, dir / "tide-well.corrupt-101");
  EXPECT_EQ(slurp(dir / "tide-well.corrupt-100"), "older");
  EXPECT_EQ(slurp(dir / "tide-well.corrupt-101"), "newer");
}

TEST(LoadPath, UnreadableFolderAtTheDataFileIsMovedAside) {
  testing::TzGuard tz("UTC");
  TempDir dir;
  std::filesystem::create_directory(dir / "tide-well.json");
  write_file(dir / "tide-well.json/inside", "x");
  // The folder is renamed as a whole, so what was inside is found again under the quarantine name.
  LoadOutcome out = load_store_data(dir / "tide-well.json", 7);
  EXPECT_FALSE(out.loaded);
  ASSERT_TRUE(out.quarantined);
  EXPECT_EQ(slurp(*out.quarantined / "inside"), "x");
}

// Something odd where the data file or its meters file goes is never read:
// a FIFO would hold the start for good, a link to /dev/zero or a file past
// the cap would fill memory. The start ends, with the data file moved aside
// as it stands (never through the link) or without the meters file.
TEST(LoadPath, OddFilesAreMovedAsideOrLeftOutUnread) {
  testing::TzGuard tz("UTC");
  struct stat zeroBefore {};
  // Noted before any load, to be compared at the end. A mode change through the link could succeed
  // only when the test runs as root.
  ASSERT_EQ(::stat("/dev/zero", &zeroBefore), 0);
  const std::string saved = write_pretty(default_store_data(5));
  struct Case {
    const char* what;
    // True puts the odd object at the meters file, next to a good data file; false puts it at the
    // data file itself.
    bool meters;
    // The file type bits as lstat reports them: they choose what is planted and later prove what
    // was moved.
    mode_t kind;
  };
  const Case cases[] = {
      {"FIFO as the data file", false, S_IFIFO},
      {"link to /dev/zero as the data file", false, S_IFLNK},
      {"data file past the cap", false, S_IFREG},
      {"FIFO as the meters file", true, S_IFIFO},
      {"link to /dev/zero as the meters file", true, S_IFLNK},
      {"meters file past the cap", true, S_IFREG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto data = dir / "tide-well.json";
    const auto odd = c.meters ? meters_file_for(data) : data;
    if (c.meters) write_file(data, saved);
    if (c.kind == S_IFIFO) {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    } else if (c.kind == S_IFLNK) {
      ASSERT_EQ(::symlink("/dev/zero", odd.c_str()), 0);
    } else {
      write_file(odd, "{}");
      // One byte past the cap is enough to be refused.
      ASSERT_EQ(::truncate(odd.c_str(), static_cast<off_t>(kDataFileCap) + 1), 0);  // sparse: no disk used
    }

    const LoadOutcome out = load_store_data(data, 7);
    struct stat st {};
    EXPECT_FALSE(out.quarantineFailed);
    if (c.meters) {
      EXPECT_TRUE(out.loaded);
      // The document equals what the data file's text gives alone: an odd meters file costs
      // neither the load nor any of its content.
      EXPECT_EQ(out.data, *read_store_data_file(saved));
      // lstat looks at the name itself; stat would follow a link left behind and report on its
      // target.
      EXPECT_NE(::lstat(odd.c_str(), &st), 0);  // removed, not met again
      EXPECT_EQ(slurp(data), saved);
    } else {
      EXPECT_FALSE(out.loaded);
      EXPECT_EQ(out.data, default_store_data(7));
      ASSERT_EQ(out.quarantined, dir / "tide-well.corrupt-7");
      ASSERT_EQ(::lstat(out.quarantined->c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, c.kind);  // the very thing, moved as it stood
      EXPECT_NE(::lstat(data.c_str(), &st), 0);
    }
  }
  struct stat zeroAfter {};
  ASSERT_EQ(::stat("/dev/zero", &zeroAfter), 0);
  EXPECT_EQ(zeroAfter.st_mode, zeroBefore.st_mode);  // the quarantine's mode never went through the link
}

// ---------------------------------------------------------------------------
// Settings validation

TEST(SettingsValidation, Table) {
  using Change = std::function<void(Settings&)>;
  struct Case {
    const char* name;
    Change change;
    // In the order in which they are reported; empty means the settings are valid.
    std::vector<SettingsProblem> problems;
  };
  // The range is checked before the step of 5, and one field gives one problem: 3 and 242 break
  // both rules but get the range message, 238 lies in range and gets the step message, and 0 is a
  // multiple of 5 yet out of range.
  const std::vector<Case> cases = {
      {"defaults", [](Settings&) {}, {}},
      {"interval 3",
       [](Settings& s) { s.care[CareType::water].intervalMin = 3; },
       {{"care.water.intervalMin", "间隔需在 5—240 分钟之间"}}},
      {"interval 242",
       [](Settings& s) { s.care[CareType::water].intervalMin = 242; },
       {{"care.water.intervalMin", "间隔需在 5—240 分钟之间"}}},
      {"interval 238",
       [](Settings& s) { s.care[CareType::water].intervalMin = 238; },
       {{"care.water.intervalMin", "间隔需为 5 的倍数"}}},
      {"interval bounds",
       [](Settings& s) {
         s.care[CareType::water].intervalMin = 5;
         s.care[CareType::eyes].intervalMin = 240;
       },
       {}},
      {"eyes 7, movement 0",
       [](Settings& s) {
         s.care[CareType::eyes].intervalMin = 7;
         s.care[CareType::movement].intervalMin = 0;
       },
       {{"care.eyes.intervalMin", "间隔需为 5 的倍数"}, {"care.movement.intervalMin", "间隔需在 5—240 分钟之间"}}},
      {"disabled water cup 50",
       [](Settings& s) {
         // Switching water off does not excuse its values. The same cup size on eyes is not
         // reported, as only water's cup is checked.
         s.care[CareType::water].enabled = false;
         s.care[CareType::water].cupMl = 50;
         s.care[CareType::eyes].cupMl = 50;
       },
       {{"care.water.cupMl", "杯子容量需在 100—800 毫升之间"}}},
      {"no water",
       [](Settings& s) {
         // Without a water entry there is nothing to check, and the daily amount set on eyes is
         // ignored.
         s.care.erase(CareType::water);
         s.care[CareType::eyes].dailyMl = 1;
       },
       {}},
      {"bounds that pass",
       [](Settings& s) {
         s.notify.volume = 100;
         s.work.dayCutoffHour = 6;
         s.guideSeconds = 300;
       },
       {}},
      {"volume 101", [](Settings& s) { s.notify.volume = 101; }, {{"notify.volume", "音量需在 0—100% 之间"}}},
      {"cut-off 7",
       [](Settings& s) { s.work.dayCutoffHour = 7; },
       {{"work.dayCutoffHour", "逻辑日切点需在 00:00—06:00 之间"}}},
      {"guide 4", [](Settings& s) { s.guideSeconds = 4; }, {{"guideSeconds", "引导计时需在 5—300 秒之间"}}},
      {"guide 301", [](Settings& s) { s.guideSeconds = 301; }, {{"guideSeconds", "引导计时需在 5—300 秒之间"}}},
      {"font 175",
       [](Settings& s) { s.access.fontScale = 175; },
       {{"access.fontScale", "字号仅支持 100/125/150/200%"}}},
      {"manual without days",
       [](Settings& s) {
         // In manual mode empty days and ranges are fine; in the default mode, in the next case,
         // each of them is a problem.
         s.work.mode = WorkMode::manual;
         s.work.days.clear();
         s.work.ranges.clear();
       },
       {}},
      {"schedule without days",
       [](Settings& s) {
         s.work.days.clear();
         s.work.ranges.clear();
       },
       {{"work.days", "至少选择一个工作日"}, {"work.ranges", "至少保留一个工作时间段"}}},
  };
  for (const auto& c : cases) {
    Settings s = settings_default();
    c.change(s);
    EXPECT_EQ(validate_settings(s), c.problems) << c.name;
  }
}

// Breaks many fields at once to fix the order of the reported paths, and shows that one problem
// does not stop the later checks.
TEST(SettingsValidation, EverythingWrongInOrder) {
  Settings s = settings_default();
  // All three numbers are out of range, so water alone gives three paths.
  s.care[CareType::water] = CareItemSetting{true, 3, 50, 100};
  s.care[CareType::eyes].intervalMin = 7;
  s.care[CareType::movement].intervalMin = 0;
  s.notify.volume = 101;
  s.desktop.homeAmbienceVolume = 101;
  s.work.dayCutoffHour = 7;
  // The reminder is off, yet its hour of 24 is still reported.
  s.work.eveningRemindEnabled = false;
  s.work.eveningRemindHour = 24;
  s.work.offworkHour = 24;
  s.guideSeconds = 0;
  s.access.fontScale = 0;
  s.work.days.clear();
  s.work.ranges.clear();
  std::vector<std::string> paths;
  for (const auto& p : validate_settings(s)) paths.push_back(p.path);
  std::vector<std::string> expected = {"care.water.intervalMin",
                                       "care.water.cupMl",
                                       "care.water.dailyMl",
                                       "care.eyes.intervalMin",
                                       "care.movement.intervalMin",
                                       "notify.volume",
                                       "desktop.homeAmbienceVolume",
                                       "work.dayCutoffHour",
                                       "work.eveningRemindHour",
                                       "work.offworkHour",
                                       "guideSeconds"};
  // The AI time-out joins once the AI settings carry it.
  if (paths.size() == 15) expected.push_back("ai.timeoutSec");
  // Added last so that these three close the list whether or not the AI path was put before them.
  expected.insert(expected.end(), {"access.fontScale", "work.days", "work.ranges"});
  EXPECT_EQ(paths, expected);
  // Valid settings give an empty JSON list, not null.
  EXPECT_EQ(write_compact(validate_settings(settings_default())), "[]");
}

}  // namespace
}  // namespace tide
