#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/harness_process.h"

namespace tide {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using test::run_harness;
using test::TempDir;

const std::string kHarness = TIDE_HARNESS_PATH;
constexpr int64_t kSessionNow = 1'765'000'000'000;  // a fixed wall clock for the sessions

std::string session(std::initializer_list<json> lines) {
  std::string s = json{{"now", kSessionNow}}.dump() + "\n";
  for (const auto& l : lines) s += l.dump() + "\n";
  return s;
}

ordered_json reply_of(const std::string& line) {
  auto j = ordered_json::parse(line);
  EXPECT_TRUE(j.contains("reply")) << line;
  return j["reply"];
}

TEST(HarnessSession, FreshSnapshotHasEveryRootKeyInOrder) {
  TempDir dir;
  auto run = run_harness(kHarness, {"run", dir.path().string()},
                         session({{{"cmd", "get_snapshot"}, {"args", json::object()}},
                                  {{"cmd", "get_snapshot"}, {"args", json::object()}}}));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  auto snap = reply_of(run.lines[0]);
  std::vector<std::string> keys;
  for (auto it = snap.begin(); it != snap.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> want = {"version",
                                         "settings",
                                         "userCityMatch",
                                         "care",
                                         "water",
                                         "activity",
                                         "runtime",
                                         "events",
                                         "segments",
                                         "totals",
                                         "pet",
                                         "guide",
                                         "away",
                                         "capabilities",
                                         "charge",
                                         "celebration",
                                         "prompt",
                                         "cloud",
                                         "undo",
                                         "onboardingDone",
                                         "appVersion",
                                         "now",
                                         "goals",
                                         "goalNudges",
                                         "reflections",
                                         "growth",
                                         "rhythm",
                                         "backup",
                                         "schema",
                                         "displayCollectionId",
                                         "activeJourneyId",
                                         "journeyIdentityResolved",
                                         "travel",
                                         "receipt",
                                         "ai"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(snap["appVersion"], "1.0.1");
  EXPECT_EQ(snap["schema"], 3);
  EXPECT_EQ(snap["now"], kSessionNow);
  EXPECT_EQ(snap["events"], json::array());
  EXPECT_TRUE(snap["guide"].is_null());
  EXPECT_TRUE(snap["travel"]["home"].is_null());
  EXPECT_TRUE(snap["ai"]["ambientCache"].is_null());
  EXPECT_TRUE(snap["backup"]["writable"].get<bool>());
  // Reading does not bump the version.
  EXPECT_EQ(reply_of(run.lines[1])["version"], snap["version"]);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "tide-well.json"));
}

TEST(HarnessSession, AMutationEmitsOnceToEachShownWindowAndRepliesWithTheEmittedSnapshot) {
  TempDir dir;
  // Every window starts hidden: the first change is sent to no page, but its
  // reply is the whole snapshot all the same.
  auto run = run_harness(kHarness, {"run", dir.path().string(), "--events"},
                         session({{{"tick", 3}},
                                  {{"cmd", "set_paused"}, {"args", {{"paused", false}}}},
                                  {{"cmd", "open_main"}, {"args", json::object()}},
                                  {{"cmd", "get_snapshot"}, {"args", json::object()}},
                                  {{"cmd", "set_paused"}, {"args", {{"paused", true}}}}}));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 5u) << run.lines.size();
  auto hiddenReply = reply_of(run.lines[0]);
  EXPECT_TRUE(hiddenReply.contains("events") && hiddenReply.contains("travel") && hiddenReply.contains("care"));
  EXPECT_EQ(ordered_json::parse(run.lines[1]), (ordered_json{{"reply", nullptr}}));  // open_main
  auto before = reply_of(run.lines[2]);
  auto event = ordered_json::parse(run.lines[3]);
  EXPECT_EQ(event["event"], "tide://snapshot");
  EXPECT_EQ(event["target"], "main");
  auto after = reply_of(run.lines[4]);
  EXPECT_EQ(after, event["payload"]);
  EXPECT_EQ(after["version"].get<uint64_t>(), before["version"].get<uint64_t>() + 1);
  EXPECT_TRUE(after["runtime"]["paused"].get<bool>());
  EXPECT_EQ(after["care"]["mode"], "paused");
  auto file = json::parse(test::read_all(dir.path() / "tide-well.json"));
  EXPECT_TRUE(file["runtime"]["paused"].get<bool>());
}

TEST(HarnessSession, QuietModeTimesAndRefusals) {
  TempDir dir;
  auto run = run_harness(kHarness, {"run", dir.path().string()},
                         session({{{"cmd", "get_snapshot"}, {"args", json::object()}},
                                  {{"cmd", "snooze"}, {"args", {{"minutes", 45}}}},
                                  {{"cmd", "set_meeting"}, {"args", {{"meeting", true}}}},
                                  {{"cmd", "snooze"}, {"args", {{"minutes", 30}}}},
                                  {{"cmd", "set_meeting"}, {"args", {{"meeting", false}, {"minutes", nullptr}}}}}));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(ordered_json::parse(run.lines[1]), (ordered_json{{"error", "稍后提醒仅支持 10、30 或 60 分钟"}}));
  auto meeting = reply_of(run.lines[2]);
  EXPECT_EQ(meeting["runtime"]["meetingUntil"], kSessionNow + 3'600'000);
  EXPECT_TRUE(meeting["runtime"]["meeting"].get<bool>());
  auto snoozed = reply_of(run.lines[3]);
  EXPECT_EQ(snoozed["runtime"]["snoozeUntil"], kSessionNow + 1'800'000);
  EXPECT_EQ(snoozed["runtime"]["lastProactiveAt"], kSessionNow + 900'000);
  EXPECT_EQ(snoozed["runtime"]["pendingTypes"], json::array());
  auto off = reply_of(run.lines[4]);
  EXPECT_FALSE(off["runtime"]["meeting"].get<bool>());
  EXPECT_TRUE(off["runtime"]["meetingUntil"].is_null());
}

TEST(HarnessSession, RefusedSnoozeLeavesTheFileAsItWas) {
  TempDir dir;
  run_harness(kHarness, {"run", dir.path().string()}, session({{{"cmd", "get_snapshot"}, {"args", json::object()}}}));
  std::string before = test::read_all(dir.path() / "tide-well.json");
  auto run =
      run_harness(kHarness, {"run", dir.path().string()}, session({{{"cmd", "snooze"}, {"args", {{"minutes", 45}}}}}));
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(test::read_all(dir.path() / "tide-well.json"), before);
}

TEST(HarnessSession, DispatcherTexts) {
  TempDir dir;
  auto run = run_harness(kHarness, {"run", dir.path().string()},
                         session({{{"cmd", "Get_snapshot"}, {"args", json::object()}},
                                  {{"cmd", "set_meeting"}, {"args", {{"meeting", true}, {"minutes", "30"}}}},
                                  {{"cmd", "set_paused"}, {"args", json::object()}},
                                  {{"cmd", "update_check"}, {"args", {{"force", "yes"}}}}}));
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_EQ(json::parse(run.lines[0])["error"], "command Get_snapshot not found");
  EXPECT_EQ(json::parse(run.lines[1])["error"],
            "invalid args `minutes` for command `set_meeting`: invalid type: string \"30\", expected u32");
  EXPECT_EQ(json::parse(run.lines[2])["error"], "command set_paused missing required key paused");
  EXPECT_TRUE(json::parse(run.lines[3])["error"].is_string());
}

// The backup round trip through the page's commands: export from one data
// folder, preview and merge into another.
TEST(HarnessSession, ExportedBackupPreviewsAndMergesElsewhere) {
  TempDir from, into, files;
  const auto backup = files.path() / "my-backup.json";
  auto exported = run_harness(kHarness, {"run", from.path().string(), "--shell"},
                              session({{{"cmd", "confirm_care"}, {"args", {{"types", {"water"}}, {"amountMl", 250}}}},
                                       {{"dialog", backup.string()}},
                                       {{"cmd", "export_data"}, {"args", json::object()}}}));
  ASSERT_EQ(exported.exitCode, 0);
  std::vector<json> replies, dialogs;
  for (const auto& l : exported.lines) {
    auto j = json::parse(l);
    if (j.contains("shell")) {
      if (j["shell"]["op"] == "file_dialog") dialogs.push_back(j["shell"]);
    } else {
      replies.push_back(j);
    }
  }
  ASSERT_EQ(replies.size(), 2u);
  const std::string eventId = replies[0]["reply"]["events"][0]["id"];
  EXPECT_EQ(replies[1], (json{{"reply", "my-backup.json"}}));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["kind"], "save");
  EXPECT_EQ(dialogs[0]["title"], "导出备份");
  EXPECT_EQ(dialogs[0]["defaultName"], "tidemark-backup.json");
  EXPECT_EQ(dialogs[0]["filter"], "TideMark 备份");
  EXPECT_EQ(dialogs[0]["extensions"], json::array({"json"}));

  auto validated = run_harness(kHarness, {"backup", "validate", backup.string()}, "");
  EXPECT_EQ(validated.exitCode, 0);
  EXPECT_EQ(validated.lines, std::vector<std::string>{"[]"});

  auto imported = run_harness(kHarness, {"run", into.path().string()},
                              session({{{"dialog", backup.string()}},
                                       {{"cmd", "import_preview"}, {"args", json::object()}},
                                       {{"dialog", nullptr}},
                                       {{"cmd", "import_preview"}, {"args", json::object()}},
                                       {{"cmd", "import_commit"}, {"args", {{"mode", "merge"}}}},
                                       {{"cmd", "import_commit"}, {"args", {{"mode", "merge"}}}}}));
  ASSERT_EQ(imported.exitCode, 0);
  ASSERT_EQ(imported.lines.size(), 4u);
  auto preview = reply_of(imported.lines[0]);
  EXPECT_EQ(preview["eventCount"], 1);
  EXPECT_EQ(preview["newEventCount"], 1);
  EXPECT_EQ(preview["duplicateEventCount"], 0);
  EXPECT_EQ(preview["conflicts"], json::array());
  // A cancelled dialog answers with a list and keeps the earlier preview.
  EXPECT_EQ(json::parse(imported.lines[1]), (json{{"error", {"已取消导入"}}}));
  auto merged = reply_of(imported.lines[2]);
  ASSERT_EQ(merged["events"].size(), 1u);
  EXPECT_EQ(merged["events"][0]["id"], eventId);
  EXPECT_EQ(merged["events"][0]["amountMl"], 250);
  EXPECT_EQ(json::parse(imported.lines[3]), (json{{"error", "没有待导入的备份，请重新选择文件"}}));
  auto file = json::parse(test::read_all(into.path() / "tide-well.json"));
  EXPECT_EQ(file["events"][0]["id"], eventId);
}

TEST(HarnessSession, BackupDialogRefusals) {
  TempDir dir, files;
  const auto garbage = files.path() / "garbage.json";
  std::ofstream(garbage) << "not json";
  // A file where the export's folder should be makes the write fail.
  std::ofstream(files.path() / "plain") << "x";
  struct Case {
    const char* name;
    json dialog;
    const char* cmd;
    json error;
  };
  const std::vector<Case> cases = {
      {"export cancelled", nullptr, "export_data", "已取消导出"},
      {"unwritable place", (files.path() / "plain" / "b.json").string(), "export_data", nullptr},
      {"not a backup", garbage.string(), "import_preview", {"文件不是有效的 JSON，可能已损坏。"}},
      {"missing file", (files.path() / "gone.json").string(), "import_preview", nullptr},
  };
  for (const auto& c : cases) {
    auto run = run_harness(kHarness, {"run", dir.path().string()},
                           session({{{"dialog", c.dialog}},
                                    {{"cmd", c.cmd}, {"args", json::object()}},
                                    {{"cmd", "import_commit"}, {"args", {{"mode", "merge"}}}}}));
    ASSERT_EQ(run.lines.size(), 2u) << c.name;
    auto error = json::parse(run.lines[0]);
    ASSERT_TRUE(error.contains("error")) << c.name << ": " << run.lines[0];
    if (!c.error.is_null()) {
      EXPECT_EQ(error["error"], c.error) << c.name;
    } else if (std::string(c.cmd) == "export_data") {
      EXPECT_TRUE(error["error"].get<std::string>().starts_with("写入失败：")) << c.name << ": " << run.lines[0];
    } else {
      ASSERT_TRUE(error["error"].is_array()) << c.name;
      EXPECT_TRUE(error["error"][0].get<std::string>().starts_with("读取文件失败：")) << c.name << ": " << run.lines[0];
    }
    // No refusal leaves a pending import behind.
    EXPECT_EQ(json::parse(run.lines[1]), (json{{"error", "没有待导入的备份，请重新选择文件"}})) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(files.path() / "plain" / "b.json"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(files.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"garbage.json", "plain"})) << "a refused export writes nothing";
}

}  // namespace
}  // namespace tide

namespace tide {
namespace {

// A scripted day through the harness: presence from the probes, a sleep gap
// and the snapshot's view of both.
TEST(HarnessSession, TicksFollowTheProbes) {
  TempDir dir;
  const json snap = {{"cmd", "get_snapshot"}, {"args", json::object()}};
  auto run = run_harness(kHarness, {"run", dir.path().string()},
                         session({{{"tick", 2}},
                                  snap,
                                  {{"probe", {{"idleMs", 180'000}}}},
                                  {{"tick", 5}},
                                  snap,
                                  {{"tick", 1}},
                                  snap,
                                  {{"probe", {{"idleMs", 300'000}}}},
                                  {{"tick", 6}},
                                  snap,
                                  {{"probe", {{"screenLocked", true}}}},
                                  {{"tick", 1}},
                                  snap,
                                  {{"tick", 1}, {"stepMs", 120'000}},
                                  snap}));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 6u);
  std::vector<std::string> states;
  for (const auto& l : run.lines) states.push_back(reply_of(l)["runtime"]["activity"]);
  EXPECT_EQ(states, (std::vector<std::string>{"active", "active", "idle", "away", "locked", "sleeping"}));
  const auto last = reply_of(run.lines.back());
  bool gapSegment = false;
  for (const auto& s : last["segments"])
    if (s["id"].get<std::string>().starts_with("seg_gap_") && s["state"] == "sleeping") gapSegment = true;
  EXPECT_TRUE(gapSegment);
  EXPECT_FALSE(last["away"].is_null());
}

}  // namespace
}  // namespace tide
