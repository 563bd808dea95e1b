// Backup files: format, validation, export and import preview, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/backup_import.h"
#include "temp_dir.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::slurp;
using testing::TempDir;
using testing::write_file;

// Puts secrets into the AI settings when the record has them; false otherwise.
template <class A>
bool set_ai_secrets(A& ai) {
  if constexpr (requires {
                  ai.apiKey;
                  ai.agentToken;
                }) {
    ai.apiKey = "sk-secret";
    ai.agentToken = "token-secret";
    ai.ollamaUrl = "http://alice:s3cret@192.168.1.5:11434";
    ai.agentEndpoint = "https://bob@gw.example/tide-well";
    return true;
  } else {
    return false;
  }
}

CareEvent event(std::string id, std::vector<CareType> types, std::int64_t start) {
  CareEvent e;
  e.id = std::move(id);
  e.types = std::move(types);
  e.source = EventSource::user;
  e.confirmedByUser = true;
  e.startTime = start;
  e.endTime = start;
  e.createdAt = start;
  return e;
}

std::string valid_backup_with(const std::string& data) {
  return R"({"schema":3,"app":"tide-well","exportedAt":5,"data":)" + data + "}";
}

constexpr const char* kMinimalData = R"({"events":[],"ledger":[],"segments":[],"settings":{},"care":{}})";

TEST(BackupValidation, Table) {
  struct Case {
    std::string bytes;
    std::vector<std::string> messages;  // empty: accepted
  };
  const std::string base_problems[] = {"缺少 events 列表。", "缺少 ledger 列表。", "缺少 segments 列表。",
                                       "缺少设置内容。", "缺少关怀进度内容。"};
  const std::vector<std::string> not_backup = {"不是 TideMark 的备份文件。",
                                               "不支持的备份版本：缺失（当前支持 1、2、3）。", "缺少数据内容。"};
  const std::vector<std::string> all_sections(std::begin(base_problems), std::end(base_problems));
  const std::vector<Case> cases = {
      {"", {"文件不是有效的 JSON，可能已损坏。"}},
      {valid_backup_with(kMinimalData) + " x", {"文件不是有效的 JSON，可能已损坏。"}},
      {"\xEF\xBB\xBF" + valid_backup_with(kMinimalData), {"文件不是有效的 JSON，可能已损坏。"}},
      {std::string(128, '[') + std::string(128, ']'), {"文件不是有效的 JSON，可能已损坏。"}},
      {"[]", not_backup},
      {"{}", not_backup},
      {valid_backup_with("{}"), all_sections},
      {valid_backup_with("\"text\""), all_sections},
      {R"({"schema":3,"app":"Tide-well","exportedAt":5,"data":)" + std::string(kMinimalData) + "}",
       {"不是 TideMark 的备份文件。"}},
      {R"({"schema":3,"app":" tide-well","exportedAt":5,"data":)" + std::string(kMinimalData) + "}",
       {"不是 TideMark 的备份文件。"}},
      {R"({"schema":0,"app":"tide-well","data":)" + std::string(kMinimalData) + "}",
       {"不支持的备份版本：0（当前支持 1、2、3）。"}},
      {R"({"schema":4,"app":"tide-well","data":)" + std::string(kMinimalData) + "}",
       {"不支持的备份版本：4（当前支持 1、2、3）。"}},
      {R"({"schema":-1,"app":"tide-well","data":)" + std::string(kMinimalData) + "}",
       {"不支持的备份版本：-1（当前支持 1、2、3）。"}},
      {R"({"schema":2.0,"app":"tide-well","data":)" + std::string(kMinimalData) + "}",
       {"不支持的备份版本：2.0（当前支持 1、2、3）。"}},
      {R"({"schema":"3","app":"tide-well","data":{}})",
       {"不支持的备份版本：\"3\"（当前支持 1、2、3）。", base_problems[0], base_problems[1], base_problems[2],
        base_problems[3], base_problems[4]}},
      {R"({"schema":null,"app":"tide-well"})", {"不支持的备份版本：null（当前支持 1、2、3）。", "缺少数据内容。"}},
      {valid_backup_with(
           R"({"events":[{"id":"a","types":["rest"]},{"id":5,"types":[]},7],"ledger":[],"segments":[],"settings":{},"care":{}})"),
       {"存在结构不完整或类型未知的关怀记录。"}},
      {valid_backup_with(R"({"events":[{"id":"a","types":[]}],"ledger":[],"segments":[],"settings":{},"care":{}})"),
       {"备份字段不完整：missing field `source`"}},
      {R"({"schema":3,"app":"tide-well","data":)" + std::string(kMinimalData) + "}",
       {"备份字段不完整：missing field `exportedAt`"}},
      {R"({"schema":1,"app":"tide-well","exportedAt":1,"extra":[1],"data":{"events":[],"ledger":[],"segments":[],"settings":{},"care":{},"unknown":{}}})",
       {}},
      {R"({"schema":3,"app":"tide-well","exportedAt":1,"exportedAt":2,"data":)" + std::string(kMinimalData) + "}", {}},
  };
  for (const auto& c : cases) {
    auto r = validate_backup(c.bytes);
    if (c.messages.empty()) {
      EXPECT_TRUE(r) << c.bytes << "\n" << (r ? "" : r.error().front());
    } else {
      ASSERT_FALSE(r) << c.bytes;
      EXPECT_EQ(r.error(), c.messages) << c.bytes;
    }
  }
}

// The first pass over an outside file counts values without keeping any:
// past the cap a file is refused with one sentence, whatever its shape and
// wherever the values sit; below it the file goes on to validation.
TEST(BackupValidation, OutsideFilesAreBoundedByTheirValues) {
  const std::string refused = "这个文件的条目超过 500 万项，不是可以导入的备份";
  auto repeated = [](std::string_view unit, std::uint64_t n) {
    std::string out = "[";
    out.reserve(static_cast<std::size_t>(n) * (unit.size() + 1) + 2);
    for (std::uint64_t i = 0; i < n; ++i) {
      if (i) out += ',';
      out += unit;
    }
    return out + "]";
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> problem;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{", "文件不是有效的 JSON，可能已损坏。"},
      {"too deep", std::string(128, '[') + std::string(128, ']'), "文件不是有效的 JSON，可能已损坏。"},
      {"a backup", valid_backup_with(kMinimalData), std::nullopt},
      {"at the cap", repeated("0", kBackupValueCap - 1), std::nullopt},
      {"numbers", repeated("0", kBackupValueCap), refused},
      {"arrays", repeated("[]", kBackupValueCap), refused},
      {"objects", repeated("{}", kBackupValueCap), refused},
      {"inside a backup",
       valid_backup_with(R"({"events":[],"ledger":[],"segments":[],"settings":{"extra":)" +
                         repeated("[]", kBackupValueCap) + R"(},"care":{}})"),
       refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backup_size_problem(c.bytes), c.problem);
  }
}

TEST(BackupData, ReadersAndDefaults) {
  testing::TzGuard tz("UTC");
  const BackupData def = default_backup_data();
  EXPECT_EQ(def.pet, PetState{});
  EXPECT_TRUE(def.care.items.empty());
  EXPECT_EQ(def.createdAt, 0);
  EXPECT_EQ(def.settings, settings_default());
  EXPECT_EQ(*read_text<BackupData>("{}"), def);
  EXPECT_EQ(*read_value<BackupData>(nlohmann::json::array()), def);

  auto dup = read_text<BackupData>(R"({"events":[],"events":[]})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message.substr(0, 24), "duplicate field `events`");
  auto last = read_value<BackupData>(*parse_json_text(
      R"({"events":[],"events":[{"id":"e","types":[],"source":"user","confirmedByUser":false,"startTime":0,"endTime":0,"rewardGranted":false,"createdAt":0,"revisions":[]}]})"));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->events.size(), 1u);

  nlohmann::json twenty = nlohmann::json::array();
  twenty.push_back(nlohmann::json::object());
  twenty.push_back(nlohmann::json::object());
  twenty.push_back(nlohmann::json::array());
  auto three = read_value<BackupData>(twenty);
  ASSERT_TRUE(three);
  EXPECT_TRUE(three->events.empty());
  EXPECT_EQ(three->pet, PetState{});
  for (int i = 0; i < 17; ++i) twenty.push_back(nullptr);
  auto too_long = read_value<BackupData>(twenty);
  ASSERT_FALSE(too_long);

  auto payload = read_text<BackupPayload>(R"(["3"])");
  ASSERT_FALSE(payload);
  auto short_payload = read_value<BackupPayload>(nlohmann::json::parse(R"([3,"tide-well"])"));
  ASSERT_FALSE(short_payload);
  EXPECT_EQ(short_payload.error().message, "invalid length 2, expected struct BackupPayload with 4 elements");
  auto null_id = read_value<BackupData>(nlohmann::json::parse(R"({"displayCollectionId":null})"));
  ASSERT_TRUE(null_id);
  EXPECT_FALSE(null_id->displayCollectionId);
}

class BackupExport : public ::testing::Test {
 protected:
  testing::TzGuard tz{"UTC"};
  TempDir dir;
  StoreData doc_with_events() {
    StoreData d = default_store_data(1000);
    d.settings.nickname = "本地";
    d.events = {event("e1", {CareType::water}, 1000), event("e2", {CareType::eyes}, 2000)};
    d.ops = {"op"};
    return d;
  }
};

TEST_F(BackupExport, WritesTheFileTheDialogNames) {
  StoreData d = doc_with_events();
  const bool has_secrets = set_ai_secrets(d.settings.ai);
  Store store(dir / "tide-well.json", d);
  write_file(dir / "old.json", "older backup");
  FakeFileDialog dialog;
  dialog.push(FileDialogAnswer::chosen((dir / "old.json").string()));
  auto reply = export_data_run(store, dialog, 777);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, "old.json");

  const auto requests = dialog.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::save);
  EXPECT_EQ(requests[0].filterName, "TideMark 备份");
  EXPECT_EQ(requests[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(requests[0].suggestedName, "tidemark-backup.json");

  const std::string text = slurp(dir / "old.json");
  EXPECT_EQ(text.back(), '}');
  auto root = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = root.begin(); it != root.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "app", "exportedAt", "data"}));
  EXPECT_EQ(root["data"].size(), 19u);
  EXPECT_EQ(root["data"].begin().key(), "settings");
  EXPECT_EQ(root["exportedAt"], 777);
  EXPECT_FALSE(root["data"].contains("ops"));
  EXPECT_FALSE(root["data"].contains("runtime"));
  if (has_secrets) {
    EXPECT_EQ(root["data"]["settings"]["ai"]["apiKey"], "");
    EXPECT_EQ(root["data"]["settings"]["ai"]["agentToken"], "");
    EXPECT_EQ(root["data"]["settings"]["ai"]["ollamaUrl"], "http://192.168.1.5:11434");
    EXPECT_EQ(root["data"]["settings"]["ai"]["agentEndpoint"], "https://gw.example/tide-well");
    EXPECT_EQ(store.lock()->settings.ai, d.settings.ai);  // the document keeps them
  }

  // The exported file validates, and reads back to what was built.
  auto again = validate_backup(text);
  ASSERT_TRUE(again) << again.error().front();
  EXPECT_EQ(*again, build_backup_payload(d, 777));
  EXPECT_EQ(*store.lock(), d);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The text written from the document where it lies is the payload's, every
// section filled, the secrets blanked alike.
TEST_F(BackupExport, TheDocumentWrittenInPlaceIsItsPayloadsText) {
  StoreData d = doc_with_events();
  set_ai_secrets(d.settings.ai);
  d.ledger = {RewardEntry{"e1:water:energy", RewardKind::energy, 4, "e1:water", 1000}};
  d.segments = {ActivitySegment{"s1", 10, 20, ActivityState::active}};
  d.pet.daily.push_back(DailyEvent{"life_1", 5, "伙伴在窗边打了个盹。", "life"});
  d.onboardingDone = true;
  d.createdAt = 7;
  d.goals = {Goal{"g1", "每天喝够八杯水", 1, 2, "2023-11-19", "day", 3, {}, {}}};
  d.reflections = {Reflection{"r1", "2023-11-14", "今天状态不错", "good", 1, 2}};
  d.journeys.emplace_back().id = "j1";
  d.journeys.back().startedAt = 4;
  d.discoveries.emplace_back().id = "d1";
  d.discoveries.back().title = "标题";
  d.displayCollectionId = "d1";
  d.activeJourneyId = "j1";
  d.journeyIdentityResolved = true;
  const std::string text = backup_payload_write(d, 777);
  EXPECT_EQ(text, backup_payload_write(build_backup_payload(d, 777)));
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
}

// A login written into an address in any form libcurl would send never
// reaches a backup file.
TEST_F(BackupExport, LeavesOutEveryFormOfAddressLogin) {
  StoreData d = doc_with_events();
  if (!set_ai_secrets(d.settings.ai)) GTEST_SKIP() << "the AI settings carry no addresses";
  for (const char* address : {"http://alice:s3cret@nas.lan", "http:/alice:s3cret@nas.lan",
                              "http:///alice:s3cret@nas.lan", "http://alice:s3c\\ret@nas.lan"}) {
    SCOPED_TRACE(address);
    d.settings.ai.ollamaUrl = address;
    d.settings.ai.agentEndpoint = address;
    Store store(dir / "tide-well.json", d);
    FakeFileDialog dialog;
    dialog.push(FileDialogAnswer::chosen((dir / "backup.json").string()));
    ASSERT_TRUE(export_data_run(store, dialog, 777));
    const std::string text = slurp(dir / "backup.json");
    EXPECT_EQ(text.find("alice"), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(text.find("s3c"), std::string::npos);
    EXPECT_NE(text.find("nas.lan"), std::string::npos);
  }
}

TEST_F(BackupExport, Refusals) {
  Store store(dir / "tide-well.json", doc_with_events());
  std::filesystem::create_directory(dir / "taken");
  write_file(dir / "taken/inside", "x");
  struct Case {
    std::optional<FileDialogAnswer> answer;  // none: the dialog machinery closes
    std::string error;
  };
  const std::vector<Case> cases = {
      {FileDialogAnswer::cancel(), "已取消导出"},
      {std::nullopt, "保存对话框已关闭"},
      {FileDialogAnswer{FileDialogAnswer::Kind::invalid, "不是本地文件"}, "不是本地文件"},
      {FileDialogAnswer::chosen((dir / "missing/b.json").string()), "写入失败：文件夹不存在"},
      {FileDialogAnswer::chosen((dir / "taken").string()), "写入失败：目标是一个文件夹（" + (dir / "taken").string() + "）"},
  };
  for (const auto& c : cases) {
    FakeFileDialog dialog;
    if (c.answer) dialog.push(*c.answer);
    auto reply = export_data_run(store, dialog, 1);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
  // Nothing but the folders made above.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_EQ(slurp(dir / "taken/inside"), "x");
}

TEST(SummaryLine, Table) {
  testing::TzGuard tz("Asia/Shanghai");
  const std::int64_t june1_0930 = 1'748'741'400'000;  // 2025-06-01 09:30 +08:00
  CareEvent water = event("a", {CareType::water}, june1_0930);
  water.amountMl = 250;
  CareEvent two = event("b", {CareType::water, CareType::eyes}, june1_0930 + 5 * 3'600'000 + 30 * 60'000);
  CareEvent both = event("c", {CareType::water, CareType::movement}, june1_0930);
  both.amountMl = 300;
  CareEvent away = event("d", {}, june1_0930 + 4 * 3'600'000 + 35 * 60'000);
  CareEvent walk = away;
  walk.activityKind = "walk";
  CareEvent blank = away;
  blank.activityKind = "";
  CareEvent lost = event("e", {CareType::eyes}, std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(care_event_summary_line(water), "喝水 250ml · 06-01 09:30");
  EXPECT_EQ(care_event_summary_line(two), "喝水、远眺 · 06-01 15:00");
  EXPECT_EQ(care_event_summary_line(both), "喝水、活动 300ml · 06-01 09:30");
  EXPECT_EQ(care_event_summary_line(away), "离开·未分类 · 06-01 14:05");
  EXPECT_EQ(care_event_summary_line(walk), "离开·walk · 06-01 14:05");
  EXPECT_EQ(care_event_summary_line(blank), "离开· · 06-01 14:05");
  EXPECT_EQ(care_event_summary_line(lost), "远眺 · ");
}

TEST(EventJson, KindsOfNumbersAndKeys) {
  CareEvent e = event("a", {CareType::eyes}, -5);
  e.amountMl = 3;
  const nlohmann::json j = care_event_to_json(e);
  EXPECT_EQ(j.size(), 16u);
  EXPECT_TRUE(j["startTime"].is_number_integer() && !j["startTime"].is_number_unsigned());
  EXPECT_TRUE(j["createdAt"].is_number_integer());
  EXPECT_TRUE(j["amountMl"].is_number_unsigned());
  EXPECT_TRUE(j["note"].is_null());
  EXPECT_TRUE(json_equal(j, care_event_to_json(e)));
  EXPECT_FALSE(json_equal(nlohmann::json(std::uint64_t{1}), nlohmann::json(1.0)));
  EXPECT_TRUE(json_equal(nlohmann::json::parse(R"({"a":1,"b":[true,null]})"),
                         nlohmann::json::parse(R"({"b":[true,null],"a":1})")));
  CareEvent revised = e;
  revised.revisions.push_back(Revision{1, {}, 0, 0});
  EXPECT_FALSE(json_equal(j, care_event_to_json(revised)));
}

class ImportPreviewTest : public ::testing::Test {
 protected:
  testing::TzGuard tz{"UTC"};
  TempDir dir;

  std::filesystem::path backup_file(const std::vector<CareEvent>& events, const std::string& nickname) {
    StoreData src = default_store_data(0);
    src.settings.nickname = nickname;
    src.events = events;
    src.ledger = {RewardEntry{"x:water:energy", RewardKind::energy, 4, "x:water", 0}};
    const auto path = dir / ("backup-" + std::to_string(files_++) + ".json");
    write_file(path, backup_payload_write(build_backup_payload(src, 42)));
    return path;
  }

  std::expected<ImportPreview, std::vector<std::string>> preview(Store& store, PendingImport& pending,
                                                                 const std::filesystem::path& file) {
    FakeFileDialog dialog;
    dialog.push(FileDialogAnswer::chosen(file.string()));
    return import_preview_run(store, pending, dialog);
  }

  int files_ = 0;
};

TEST_F(ImportPreviewTest, CountsNewDuplicateAndConflictingEvents) {
  StoreData local = default_store_data(0);
  local.settings.nickname = "本地";
  CareEvent same = event("same", {CareType::water}, 60'000);
  CareEvent changed = event("changed", {CareType::eyes}, 120'000);
  local.events = {same, changed, event("changed", {CareType::movement}, 1)};
  Store store(dir / "tide-well.json", local);
  PendingImport pending;

  CareEvent changed_in = changed;
  changed_in.note = "备注";
  CareEvent changed_twice = changed;
  changed_twice.amountMl = 100;
  const auto file = backup_file({same, event("fresh", {CareType::water}, 0), changed_in, changed_twice}, "备份里");
  auto p = preview(store, pending, file);
  ASSERT_TRUE(p) << p.error().front();
  EXPECT_EQ(p->exportedAt, 42);
  EXPECT_EQ(p->eventCount, 4u);
  EXPECT_EQ(p->ledgerCount, 1u);
  EXPECT_EQ(p->segmentCount, 0u);
  EXPECT_EQ(p->duplicateEventCount, 3u);
  EXPECT_EQ(p->newEventCount, 1u);
  EXPECT_EQ(p->conflictEventCount, 2u);
  EXPECT_EQ(p->nickname, "备份里");
  ASSERT_EQ(p->conflicts.size(), 2u);
  // Both compared with the first local "changed", never the second.
  EXPECT_EQ(p->conflicts[0], (ImportConflict{"changed", "远眺 · 01-01 00:02", "远眺 · 01-01 00:02"}));
  EXPECT_EQ(p->conflicts[1], (ImportConflict{"changed", "远眺 · 01-01 00:02", "远眺 100ml · 01-01 00:02"}));
  EXPECT_EQ(write_compact(*p).substr(0, 30), "{\"exportedAt\":42,\"eventCount\":");
  EXPECT_TRUE(pending.has_value());
  EXPECT_EQ(*store.lock(), local);
}

TEST_F(ImportPreviewTest, OwnExportAndEmptyDocument) {
  StoreData local = default_store_data(0);
  local.events = {event("a", {CareType::water}, 1), event("b", {CareType::eyes}, 2)};
  Store store(dir / "tide-well.json", local);
  PendingImport pending;
  FakeFileDialog out;
  out.push(FileDialogAnswer::chosen((dir / "mine.json").string()));
  ASSERT_TRUE(export_data_run(store, out, 9));
  auto own = preview(store, pending, dir / "mine.json");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->newEventCount, 0u);
  EXPECT_EQ(own->duplicateEventCount, 2u);
  EXPECT_EQ(own->conflictEventCount, 0u);
  EXPECT_TRUE(own->conflicts.empty());

  Store empty(dir / "other.json", default_store_data(0));
  auto fresh = preview(empty, pending, dir / "mine.json");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->duplicateEventCount, 0u);
  EXPECT_EQ(fresh->newEventCount, 2u);
}

TEST_F(ImportPreviewTest, RefusalsKeepTheEarlierPendingImport) {
  Store store(dir / "tide-well.json", default_store_data(0));
  PendingImport pending;
  ASSERT_TRUE(preview(store, pending, backup_file({}, "第一份")));
  write_file(dir / "bad.json", "{}");
  std::filesystem::create_directory(dir / "folder.json");
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);  // would block a reader for ever
  write_file(dir / "huge.json", "");
  ASSERT_EQ(::truncate((dir / "huge.json").c_str(), (off_t{256} << 20) + 1), 0);  // sparse: no disk used
  struct Case {
    std::optional<FileDialogAnswer> answer;
    std::vector<std::string> error;
  };
  const std::vector<Case> cases = {
      {FileDialogAnswer::cancel(), {"已取消导入"}},
      {std::nullopt, {"选择文件对话框已关闭"}},
      {FileDialogAnswer{FileDialogAnswer::Kind::invalid, "不是本地文件"}, {"不是本地文件"}},
      {FileDialogAnswer::chosen((dir / "nope.json").string()), {"读取文件失败：文件不存在"}},
      {FileDialogAnswer::chosen((dir / "folder.json").string()), {"只能导入普通的备份文件，这个选择不是普通文件"}},
      {FileDialogAnswer::chosen((dir / "pipe.json").string()), {"只能导入普通的备份文件，这个选择不是普通文件"}},
      {FileDialogAnswer::chosen("/dev/zero"), {"只能导入普通的备份文件，这个选择不是普通文件"}},
      {FileDialogAnswer::chosen((dir / "huge.json").string()), {"这个文件超过 256 MiB，不是可以导入的备份"}},
      {FileDialogAnswer::chosen((dir / "bad.json").string()),
       {"不是 TideMark 的备份文件。", "不支持的备份版本：缺失（当前支持 1、2、3）。", "缺少数据内容。"}},
  };
  for (const auto& c : cases) {
    FakeFileDialog dialog;
    if (c.answer) dialog.push(*c.answer);
    auto r = import_preview_run(store, pending, dialog);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  auto kept = pending.take();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->data.settings.nickname, "第一份");
  EXPECT_FALSE(pending.take());
}

}  // namespace
}  // namespace tide
