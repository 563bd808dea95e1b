// What the program answers, it keeps: sessions of the real harness whose data
// folder stops taking the save, that quit right after a tap, or that are
// killed right after a deletion's answer.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/harness_process.h"
#include "support/live_harness.h"

namespace tide::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kSaveHarness = TIDE_HARNESS_PATH;
const std::string kHoldSyncLib = TIDE_HOLD_SYNC_LIB;
constexpr int64_t kSaveNow = 1'760'000'000'000;  // a weekday afternoon

json read_doc(const std::filesystem::path& folder) {
  return json::parse(read_all(folder / "tide-well.json"), nullptr, false);
}

// Waits for the state itself (the writer retries on its own time).
bool wait_until(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A session whose every sync waits while the flag file exists (a slow disk).
std::map<std::string, std::string> held_syncs(const std::filesystem::path& flag) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", kHoldSyncLib},
          {"TIDE_TEST_HOLD_SYNC", flag.string()},
          // The stand-in comes before the sanitizer's runtime in a sanitized build.
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

// The next line that is not an event, within the limit.
std::optional<json> next_answer(LiveHarness& h, std::chrono::milliseconds limit = 120s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    auto line = h.next(left);
    if (!line || !line->contains("event")) return line;
  }
}

// A data folder that can be made to refuse the save: a small tmpfs filled to
// the brim where mounting is allowed (the real "disk full"), else a folder
// standing where the save's temporary file must go.
class BlockableFolder {
 public:
  explicit BlockableFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=1m,mode=0700") == 0;
  }
  ~BlockableFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  const std::filesystem::path& path() const { return path_; }
  bool full_disk() const { return mounted_; }
  // What a change is answered while the folder takes no save.
  std::string refusal() const {
    return full_disk() ? "保存失败，未写入：写入失败：磁盘空间不足"
                       : "保存失败，未写入：写入失败：目标是一个文件夹（" + (path_ / "tide-well.tmp").string() + "）";
  }

  void block() {
    if (!mounted_) {
      std::filesystem::create_directory(path_ / "tide-well.tmp");
      return;
    }
    std::ofstream filler(path_ / "filler", std::ios::binary);
    const std::string chunk(4096, 'x');
    while (filler.write(chunk.data(), chunk.size())) filler.flush();
  }
  void unblock() { std::filesystem::remove(path_ / (mounted_ ? "filler" : "tide-well.tmp")); }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

TEST(SaveSession, WhileTheFolderTakesNoSaveChangesAreRefusedAndTheAnsweredOneIsWrittenOnceItDoes) {
  TempDir dir;
  BlockableFolder data(dir.path() / "data");
  LiveHarness h(kSaveHarness, {"run", data.path().string()});
  ASSERT_TRUE(h.started());
  h.send({{"now", kSaveNow}});
  ASSERT_TRUE(h.command("get_snapshot").contains("reply"));
  const std::string before = read_all(data.path() / "tide-well.json");

  data.block();
  const std::string refusal = data.refusal();
  // The first change is answered; its save fails, and the page is told.
  auto paused = h.command("set_paused", {{"paused", true}});
  ASSERT_TRUE(paused.contains("reply")) << paused.dump();
  EXPECT_TRUE(paused["reply"]["runtime"]["paused"].get<bool>());
  ASSERT_EQ(h.events().size(), 1u);
  EXPECT_EQ(h.events()[0],
            (json{{"event", "tide://save-state"}, {"target", "*"}, {"payload", {{"failure", refusal}}}}));

  // Every change after it is refused at once and changes nothing.
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"confirm_care", {{"types", {"water"}}}},
           {"set_nickname", {{"name", "小獭"}}},
           {"goal_add", {{"text", "早点睡"}}},
           {"delete_data", {{"scope", "all"}}},
       }) {
    EXPECT_EQ(h.command(name, args), (json{{"error", refusal}})) << name;
  }
  auto snap = h.command("get_snapshot")["reply"];
  EXPECT_TRUE(snap["runtime"]["paused"].get<bool>());
  EXPECT_TRUE(snap["events"].empty());
  EXPECT_TRUE(snap["goals"].empty());
  EXPECT_EQ(snap["backup"]["saveFailure"], refusal);
  EXPECT_EQ(snap["backup"]["storage"], data.full_disk() ? "full" : "unwritable");
  EXPECT_EQ(read_all(data.path() / "tide-well.json"), before);

  // Once the folder takes files again, the answered change reaches the file
  // without any new command, and the page hears that saving works.
  data.unblock();
  ASSERT_TRUE(wait_until([&] { return read_doc(data.path())["runtime"]["paused"] == true; }))
      << read_all(data.path() / "tide-well.json");
  auto restored = h.next();
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, (json{{"event", "tide://save-state"}, {"target", "*"}, {"payload", {{"failure", nullptr}}}}));
  auto tapped = h.command("confirm_care", {{"types", {"water"}}});
  ASSERT_TRUE(tapped.contains("reply")) << tapped.dump();
  EXPECT_TRUE(tapped["reply"]["backup"]["saveFailure"].is_null());
  EXPECT_EQ(h.finish(), 0);
  EXPECT_EQ(read_doc(data.path())["events"].size(), 1u);
}

// The first change after the folder takes files again waits for the new try
// of the save instead of being refused for the old failure, on every kind of
// change: the ones that take the document lock themselves (a tap, a guide's
// confirmation, an away return, an undo) and a setting saved before its answer;
// and when that try takes a while (a long history's save, played by syncs
// held for a second and a half, within the few seconds a change waits).
TEST(SaveSession, TheFirstChangeAfterTheFolderRecoversIsTaken) {
  TempDir dir;
  BlockableFolder data(dir.path() / "data");
  const auto hold = dir.path() / "hold";
  LiveHarness h(kSaveHarness, {"run", data.path().string()}, held_syncs(hold));
  ASSERT_TRUE(h.started());
  h.send({{"now", kSaveNow}});
  const std::string refusal = data.refusal();
  struct Path {
    std::string name;
    std::vector<std::pair<std::string, json>> before;  // what the change needs, saved first
    std::function<json(const json& snapshot)> args;
    bool slowTry = false;  // the new try's sync is held for seconds
  };
  auto fixed = [](json args) { return [args](const json&) { return args; }; };
  const std::vector<Path> paths{
      {"confirm_care", {}, fixed({{"types", {"water"}}})},
      {"confirm_care", {}, fixed({{"types", {"movement"}}}), true},
      {"complete_guide", {{"start_guide", {{"careType", "eyes"}}}}, fixed(json::object())},
      {"resolve_away",
       {{"start_away", {{"kind", "walk"}}}, {"finish_away", json::object()}},
       [](const json& snap) {
         return json{{"eventId", snap["away"]["inferredEventId"]}, {"confirmed", true}, {"types", {"movement"}}};
       }},
      {"undo_last", {{"confirm_care", {{"types", {"eyes"}}}}}, fixed(json::object())},
      {"set_nickname", {}, fixed({{"name", "小獭"}})},
      {"set_nickname", {}, fixed({{"name", "小獭獭"}}), true},
  };
  bool paused = false;
  for (const auto& path : paths) {
    json snap;
    for (const auto& [name, args] : path.before) {
      auto r = h.command(name, args);
      ASSERT_TRUE(r.contains("reply")) << path.name << " " << name << " " << r.dump();
      snap = r["reply"];
    }
    const json args = path.args(snap);
    // An answered change whose save fails, then this change refused.
    data.block();
    paused = !paused;
    ASSERT_TRUE(h.command("set_paused", {{"paused", paused}}).contains("reply")) << path.name;
    ASSERT_EQ(h.command(path.name, args), (json{{"error", refusal}})) << path.name;
    // The folder is back: the writer's next try is seconds away, the change is now.
    data.unblock();
    json taken;
    if (!path.slowTry) {
      taken = h.command(path.name, args);
    } else {
      // Still waiting for the try while its sync is held, then taken.
      std::ofstream(hold) << "on";
      h.send({{"cmd", path.name}, {"args", args}});
      const auto early = next_answer(h, 1500ms);
      std::filesystem::remove(hold);
      ASSERT_FALSE(early) << path.name << " " << early->dump();
      taken = next_answer(h).value_or(json());
    }
    ASSERT_TRUE(taken.contains("reply")) << path.name << " " << taken.dump();
    EXPECT_EQ(read_doc(data.path())["runtime"]["paused"], paused) << path.name;
  }
  EXPECT_EQ(h.finish(), 0);
  const json doc = read_doc(data.path());
  EXPECT_EQ(doc["settings"]["nickname"], "小獭獭");
  EXPECT_EQ(doc["events"].size(), 4u) << doc["events"].dump();  // the taps, the guide's, the away return
  EXPECT_TRUE(doc["away"].is_null());
}

// A backup file written by another run: one eye-rest record.
std::filesystem::path exported_backup(const std::filesystem::path& folder) {
  const auto backup = folder / "backup.json";
  auto exported = run_harness(kSaveHarness, {"run", (folder / "other").string()},
                              json{{"now", kSaveNow - 3'600'000}}.dump() + "\n" +
                                  json{{"cmd", "confirm_care"}, {"args", {{"types", {"eyes"}}}}}.dump() + "\n" +
                                  json{{"dialog", backup.string()}}.dump() + "\n" +
                                  json{{"cmd", "export_data"}, {"args", json::object()}}.dump() + "\n");
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(backup));
  return backup;
}

std::vector<std::string> kinds(const json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["types"][0]);
  std::sort(out.begin(), out.end());
  return out;
}

// The names in a folder that a restorable copy may have (not hidden).
std::vector<std::string> shown_names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (!e.path().filename().string().starts_with(".")) out.push_back(e.path().filename().string());
  return out;
}

// An import's commit holds neither the page's other commands nor the
// document while it works: a tap sent while the commit's safety copy is being
// written (its sync held) is answered before the commit. A merge keeps it
// beside the imported record; a replace, which takes it out, has it in the
// safety copy. Until that copy is synced, nothing stands at its name.
TEST(SaveSession, ATapDuringAnImportCommitIsAnsweredFirstAndKept) {
  TempDir dir;
  const auto backup = exported_backup(dir.path());
  for (const std::string mode : {"merge", "replace"}) {
    SCOPED_TRACE(mode);
    const auto data = dir.path() / ("data-" + mode);
    const auto hold = dir.path() / "hold";
    LiveHarness h(kSaveHarness, {"run", data.string(), "--answer-first"}, held_syncs(hold));
    ASSERT_TRUE(h.started());
    h.send({{"now", kSaveNow}});
    h.send({{"dialog", backup.string()}});
    auto preview = h.command("import_preview");
    ASSERT_TRUE(preview.contains("reply")) << preview.dump();

    std::ofstream(hold) << "on";
    h.send({{"start", "import_commit"}, {"tag", "commit"}, {"args", {{"mode", mode}}}});
    // The commit has copied the document and writes its safety copy.
    ASSERT_TRUE(wait_until([&] {
      std::error_code ec;
      return std::filesystem::exists(data / "backups", ec) && !std::filesystem::is_empty(data / "backups", ec);
    }));
    h.send({{"cmd", "confirm_care"}, {"args", {{"types", {"water"}}}}});
    const auto first = next_answer(h, 30s);
    EXPECT_EQ(shown_names(data / "backups"), std::vector<std::string>{});
    std::filesystem::remove(hold);
    ASSERT_TRUE(first && first->contains("reply")) << (first ? first->dump() : "nothing within 30 s");
    const auto done = next_answer(h);
    ASSERT_TRUE(done && done->contains("done") && (*done)["done"].contains("reply")) << (done ? done->dump() : "");
    const std::vector<std::string> expected =
        mode == "merge" ? std::vector<std::string>{"eyes", "water"} : std::vector<std::string>{"eyes"};
    EXPECT_EQ(kinds((*done)["done"]["reply"]["events"]), expected);
    EXPECT_EQ(h.finish(), 0);
    const json doc = read_doc(data);
    EXPECT_EQ(kinds(doc["events"]), expected);
    ASSERT_TRUE(doc["lastBackupPath"].is_string());
    const std::filesystem::path copy = doc["lastBackupPath"].get<std::string>();
    EXPECT_EQ(shown_names(data / "backups"), std::vector<std::string>{copy.filename().string()});
    // The replace's safety copy holds what it took out: the tap (the merge's
    // was taken before it, and the merge kept it).
    const json saved = json::parse(read_all(copy), nullptr, false);
    EXPECT_EQ(kinds(saved["data"]["events"]), mode == "merge" ? std::vector<std::string>{} : std::vector<std::string>{"water"});
  }
}

// The import's result is written while its safety copy is still being
// synced, and takes the data file's place only once the copy stands: with
// the copy's syncs held, the result's text is whole beside the data file,
// while the data file is as it was and no copy stands under its name. The
// program killed then leaves them so; the next start clears the text written
// ahead, and a commit made then goes through.
TEST(SaveSession, AnImportsResultIsWrittenWhileItsSafetyCopySyncsAndPutInPlaceAfterIt) {
  TempDir dir;
  const auto backup = exported_backup(dir.path());
  for (const std::string mode : {"merge", "replace"}) {
    SCOPED_TRACE(mode);
    const auto data = dir.path() / ("data-" + mode);
    const auto hold = dir.path() / "hold";
    const auto ahead = data / "tide-well.prepared.tmp";
    const std::vector<std::string> expected =
        mode == "merge" ? std::vector<std::string>{"eyes", "water"} : std::vector<std::string>{"eyes"};
    {
      LiveHarness h(kSaveHarness, {"run", data.string()}, held_syncs(hold));
      ASSERT_TRUE(h.started());
      h.send({{"now", kSaveNow}});
      ASSERT_TRUE(h.command("confirm_care", {{"types", {"water"}}}).contains("reply"));
      h.send({{"dialog", backup.string()}});
      ASSERT_TRUE(h.command("import_preview").contains("reply"));
      std::ofstream(hold) << (data / "backups").string() << "\n";  // the safety copies' syncs only
      h.send({{"start", "import_commit"}, {"tag", "commit"}, {"args", {{"mode", mode}}}});
      ASSERT_TRUE(wait_until([&] {
        const json text = json::parse(read_all(ahead), nullptr, false);
        return text.is_object() && text.contains("events") && kinds(text["events"]) == expected;
      })) << "no whole text of the result beside the data file while its safety copy syncs";
      EXPECT_EQ(kinds(read_doc(data)["events"]), std::vector<std::string>{"water"});
      EXPECT_EQ(shown_names(data / "backups"), std::vector<std::string>{});
      h.kill();
    }
    std::filesystem::remove(hold);
    EXPECT_EQ(kinds(read_doc(data)["events"]), std::vector<std::string>{"water"});
    EXPECT_EQ(shown_names(data / "backups"), std::vector<std::string>{});

    LiveHarness h(kSaveHarness, {"run", data.string()});
    ASSERT_TRUE(h.started());
    h.send({{"now", kSaveNow + 60'000}});
    ASSERT_TRUE(h.command("get_snapshot").contains("reply"));
    EXPECT_FALSE(std::filesystem::exists(ahead));
    h.send({{"dialog", backup.string()}});
    ASSERT_TRUE(h.command("import_preview").contains("reply"));
    auto done = h.command("import_commit", {{"mode", mode}});
    ASSERT_TRUE(done.contains("reply")) << done.dump();
    EXPECT_EQ(h.finish(), 0);
    EXPECT_EQ(kinds(read_doc(data)["events"]), expected);
    EXPECT_FALSE(std::filesystem::exists(ahead));
  }
}

// A tap answered while a merge writes its safety copy is carried into the
// result put in place, and holds nothing back: with the data file's own saves
// stalled from then on, the commit is answered with the tap in its result
// and the import on disk, and a tap sent while the writer's save of them
// stalls is answered at once. Finished, both taps are written with the
// import; killed while that save stalls, the data file holds the import
// whole. When the data file cannot take the result (a folder at its name),
// the commit is put back with the tap kept.
TEST(SaveSession, ATapDuringAMergeIsCarriedIntoItsResultAndHoldsNothingBack) {
  TempDir dir;
  const auto backup = exported_backup(dir.path());
  enum class End { finished, killed, dataFileFolder };
  for (const End end : {End::finished, End::killed, End::dataFileFolder}) {
    const auto data = dir.path() / ("data-" + std::to_string(static_cast<int>(end)));
    SCOPED_TRACE(data.filename().string());
    const auto hold = dir.path() / "hold";
    LiveHarness h(kSaveHarness, {"run", data.string(), "--answer-first"}, held_syncs(hold));
    ASSERT_TRUE(h.started());
    h.send({{"now", kSaveNow}});
    h.send({{"dialog", backup.string()}});
    ASSERT_TRUE(h.command("import_preview").contains("reply"));
    // What the start and the clock changed is saved before the commit, so no
    // save of its own is still writing when the data file's syncs are held.
    std::this_thread::sleep_for(1s);
    std::ofstream(hold) << (data / "backups").string() << "\n";  // the safety copy's syncs
    h.send({{"start", "import_commit"}, {"tag", "commit"}, {"args", {{"mode", "merge"}}}});
    ASSERT_TRUE(wait_until([&] {
      std::error_code ec;
      return std::filesystem::exists(data / "backups", ec) && !std::filesystem::is_empty(data / "backups", ec);
    }));
    h.send({{"cmd", "confirm_care"}, {"args", {{"types", {"water"}}}}});
    const auto first = next_answer(h, 30s);
    ASSERT_TRUE(first && first->contains("reply")) << (first ? first->dump() : "nothing within 30 s");
    if (end == End::dataFileFolder) {
      std::filesystem::remove(data / "tide-well.json");
      std::filesystem::create_directories(data / "tide-well.json" / "kept");
      std::filesystem::remove(hold);
      const auto done = next_answer(h);
      ASSERT_TRUE(done && done->contains("done")) << (done ? done->dump() : "");
      EXPECT_EQ((*done)["done"]["error"], "保存导入结果失败，已回滚：替换数据文件失败：目标是一个文件夹（" +
                                              (data / "tide-well.json").string() + "）");
      EXPECT_EQ(kinds(h.command("get_snapshot")["reply"]["events"]), std::vector<std::string>{"water"});
      EXPECT_EQ(shown_names(data / "backups"), std::vector<std::string>{});
      std::filesystem::remove_all(data / "tide-well.json");
      ASSERT_TRUE(h.command("confirm_care", {{"types", {"movement"}}}).contains("reply"));
      EXPECT_EQ(h.finish(), 0);
      EXPECT_EQ(kinds(read_doc(data)["events"]), (std::vector<std::string>{"movement", "water"}));
      continue;
    }
    // Long past the settle of the tap's save, the hold moves to the data
    // file's own saves; the safety copy goes on.
    std::this_thread::sleep_for(1s);
    std::ofstream(dir.path() / "hold.next") << (data / "tide-well.tmp").string() << "\n";
    std::filesystem::rename(dir.path() / "hold.next", hold);
    const auto done = next_answer(h, 20s);
    ASSERT_TRUE(done && done->contains("done") && (*done)["done"].contains("reply"))
        << (done ? done->dump() : "no answer while the data file's save stalls");
    EXPECT_EQ(kinds((*done)["done"]["reply"]["events"]), (std::vector<std::string>{"eyes", "water"}));
    EXPECT_EQ(kinds(read_doc(data)["events"]), std::vector<std::string>{"eyes"});
    // The writer's save of the tap carried in stalls; the next tap goes on.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(data / "tide-well.tmp"); }));
    h.send({{"cmd", "confirm_care"}, {"args", {{"types", {"movement"}}}}});
    const auto second = next_answer(h, 30s);
    ASSERT_TRUE(second && second->contains("reply")) << (second ? second->dump() : "nothing within 30 s");
    if (end == End::killed) {
      h.kill();
      std::filesystem::remove(hold);
      EXPECT_EQ(kinds(read_doc(data)["events"]), std::vector<std::string>{"eyes"});
    } else {
      std::filesystem::remove(hold);
      EXPECT_EQ(h.finish(), 0);
      EXPECT_EQ(kinds(read_doc(data)["events"]), (std::vector<std::string>{"eyes", "movement", "water"}));
    }
    EXPECT_EQ(shown_names(data / "backups").size(), 1u);
  }
}

// The commit answers once its result is on disk: the program killed right
// after the answer keeps the import.
TEST(SaveSession, AnImportIsOnDiskWhenItIsAnswered) {
  TempDir dir;
  const auto backup = exported_backup(dir.path());
  for (const std::string mode : {"merge", "replace"}) {
    SCOPED_TRACE(mode);
    const auto data = dir.path() / ("data-" + mode);
    LiveHarness h(kSaveHarness, {"run", data.string(), "--answer-first"});
    ASSERT_TRUE(h.started());
    h.send({{"now", kSaveNow}});
    ASSERT_TRUE(h.command("confirm_care", {{"types", {"water"}}}).contains("reply"));
    h.send({{"dialog", backup.string()}});
    ASSERT_TRUE(h.command("import_preview").contains("reply"));
    auto done = h.command("import_commit", {{"mode", mode}});
    h.kill();
    ASSERT_TRUE(done.contains("reply")) << done.dump();
    const std::vector<std::string> expected =
        mode == "merge" ? std::vector<std::string>{"eyes", "water"} : std::vector<std::string>{"eyes"};
    EXPECT_EQ(kinds(read_doc(data)["events"]), expected);
  }
}

// A save of the import's result that fails (a folder where the data file's
// temporary goes) is answered as the failure it is, the document stays as it
// was, and once the folder takes files again the next change is taken and
// written with it.
TEST(SaveSession, AnImportWhoseSaveFailsIsPutBack) {
  TempDir dir;
  const auto backup = exported_backup(dir.path());
  const auto data = dir.path() / "data";
  LiveHarness h(kSaveHarness, {"run", data.string()});
  ASSERT_TRUE(h.started());
  h.send({{"now", kSaveNow}});
  ASSERT_TRUE(h.command("confirm_care", {{"types", {"water"}}}).contains("reply"));
  h.send({{"dialog", backup.string()}});
  ASSERT_TRUE(h.command("import_preview").contains("reply"));
  // Folders where the result's text is written ahead and where the save's goes.
  const auto ahead = data / "tide-well.prepared.tmp";
  const auto blocker = data / "tide-well.tmp";
  std::filesystem::create_directory(ahead);
  std::filesystem::create_directory(blocker);
  EXPECT_EQ(h.command("import_commit", {{"mode", "replace"}}),
            (json{{"error", "保存导入结果失败，已回滚：写入失败：目标是一个文件夹（" + blocker.string() + "）"}}));
  const json snap = h.command("get_snapshot")["reply"];
  EXPECT_EQ(kinds(snap["events"]), std::vector<std::string>{"water"});
  EXPECT_TRUE(snap["backup"]["lastBackupAt"].is_null()) << snap["backup"].dump();
  EXPECT_EQ(shown_names(data / "backups"), std::vector<std::string>{});
  std::filesystem::remove(ahead);
  std::filesystem::remove(blocker);
  ASSERT_TRUE(h.command("confirm_care", {{"types", {"movement"}}}).contains("reply"));
  EXPECT_EQ(h.finish(), 0);
  EXPECT_EQ(kinds(read_doc(data)["events"]), (std::vector<std::string>{"movement", "water"}));
}

TEST(SaveSession, QuitRightAfterATapKeepsTheTap) {
  TempDir dir;
  // Answered before the save, as the program answers its page.
  LiveHarness h(kSaveHarness, {"run", dir.path().string(), "--answer-first"});
  ASSERT_TRUE(h.started());
  h.send({{"now", kSaveNow}});
  ASSERT_TRUE(h.command("confirm_care", {{"types", {"water"}}}).contains("reply"));
  ASSERT_TRUE(h.command("quit_app").contains("reply"));
  // The quit has saved before it answered: the session may die now.
  h.kill();
  const auto doc = read_doc(dir.path());
  ASSERT_EQ(doc["events"].size(), 1u);
  EXPECT_EQ(doc["events"][0]["types"], json::array({"water"}));
}

// A start and a quit with nothing unsaved leave the data file as it was
// (the same file, never written again): what the start tidies (the timeline
// an earlier run left open, the activity) and what the ticks count go to
// the meters' small file.
TEST(SaveSession, AStartOrAQuitWithNothingUnsavedLeavesTheDataFileAsItWas) {
  struct Case {
    const char* name;
    std::vector<json> lines;
  };
  const std::vector<Case> cases = {
      {"a start, then ticks", {{{"now", kSaveNow + 120'000}}, {{"tick", 6}}, {{"drain", true}}}},
      {"a quit right after the start", {{{"now", kSaveNow + 120'000}}, {{"cmd", "quit_app"}}}},
  };
  const auto input = [](const std::vector<json>& lines) {
    std::string text;
    for (const auto& l : lines) text += l.dump() + "\n";
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // An earlier run with the user at work, ended by its quit.
    auto earlier = run_harness(kSaveHarness, {"run", dir.path().string()},
                               input({{{"now", kSaveNow}}, {{"tick", 6}}, {{"cmd", "quit_app"}}}));
    ASSERT_EQ(earlier.exitCode, 0);
    struct stat before {};
    ASSERT_EQ(::stat((dir.path() / "tide-well.json").c_str(), &before), 0);

    auto run = run_harness(kSaveHarness, {"run", dir.path().string()}, input(c.lines));
    ASSERT_EQ(run.exitCode, 0);
    struct stat after {};
    ASSERT_EQ(::stat((dir.path() / "tide-well.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
}

TEST(SaveSession, ADeletionIsKeptWhenTheProgramIsKilledRightAfterItsAnswer) {
  TempDir dir;
  {
    auto seeded = run_harness(kSaveHarness, {"run", dir.path().string()},
                              json{{"now", kSaveNow}}.dump() + "\n" +
                                  json{{"cmd", "confirm_care"}, {"args", {{"types", {"water"}}}}}.dump() + "\n" +
                                  json{{"cmd", "confirm_care"}, {"args", {{"types", {"eyes"}}}}}.dump() + "\n");
    ASSERT_EQ(seeded.exitCode, 0);
    ASSERT_EQ(read_doc(dir.path())["events"].size(), 2u);
  }
  for (const std::string scope : {"history", "all"}) {
    LiveHarness h(kSaveHarness, {"run", dir.path().string(), "--answer-first"});
    ASSERT_TRUE(h.started());
    h.send({{"now", kSaveNow + 60'000}});
    // A tap whose save has not happened yet goes with the deletion's.
    ASSERT_TRUE(h.command("confirm_care", {{"types", {"movement"}}}).contains("reply"));
    auto deleted = h.command("delete_data", {{"scope", scope}});
    h.kill();
    ASSERT_TRUE(deleted.contains("reply")) << deleted.dump();
    EXPECT_TRUE(read_doc(dir.path())["events"].empty()) << scope;
  }
}

}  // namespace
}  // namespace tide::test
