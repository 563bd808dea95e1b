// The care operations end to end: a real host on a temporary data folder,
// called through the dispatcher as the page calls it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "commands/dispatcher.h"
#include "host/emit.h"
#include "host/task_pool.h"
#include "host/test_host.h"
#include "store/load.h"

namespace tide {
namespace {

using nlohmann::json;

constexpr int64_t kT0 = 1'700'000'000'000;

class CareCommands : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TZ", "UTC", 1), ::tzset(); }
  json call(const std::string& name, json args = json::object()) {
    CommandEnv env;
    env.host = t.host;
    env.app = &t.shell;
    Dispatcher d(env, pool);
    CommandReply got{false, "\"no reply\""};
    EXPECT_TRUE(d.invoke(Call{name, std::move(args), false, {}}, [&](CommandReply r) { got = r; }));
    pool.drain();
    last_ok = got.ok;
    return json::parse(got.json);
  }
  json ok(const std::string& name, json args = json::object()) {
    json r = call(name, std::move(args));
    EXPECT_TRUE(last_ok) << name << ": " << r.dump();
    return r;
  }
  std::string error(const std::string& name, json args = json::object()) {
    json r = call(name, std::move(args));
    EXPECT_FALSE(last_ok) << name;
    return r.is_string() ? r.get<std::string>() : r.dump();
  }
  StoreData doc() {
    auto locked = t.host->lock_store();
    return *locked;
  }
  std::string file_text() {
    std::ifstream in(t.data_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void at(int64_t ms) { t.clock->set_now(ms); }

  test::TestHost t{kT0};
  TaskPool pool{2};
  bool last_ok = false;
};

std::vector<std::pair<std::string, int64_t>> ledger_of(const StoreData& d) {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const auto& r : d.ledger) out.emplace_back(r.id, r.amount);
  return out;
}

TEST_F(CareCommands, ConfirmRecordsOneEventWithRewardsAndUndoLabel) {
  json snap = ok("confirm_care", json{{"types", json::array({"water", json{{"eyes", nullptr}}})}});
  const StoreData d = doc();
  ASSERT_EQ(d.events.size(), 1u);
  const CareEvent& e = d.events[0];
  EXPECT_EQ(e.id, "evt_" + std::to_string(kT0) + "_1");
  EXPECT_EQ(e.types, (std::vector<CareType>{CareType::water, CareType::eyes}));
  EXPECT_EQ(e.confirmation, "manual");
  EXPECT_EQ(e.startTime, kT0);
  EXPECT_EQ(e.endTime, kT0);
  EXPECT_TRUE(e.rewardGranted);
  const std::string id = e.id;
  EXPECT_EQ(ledger_of(d),
            (std::vector<std::pair<std::string, int64_t>>{
                {id + ":water:energy", 4}, {id + ":water:bond", 1}, {id + ":eyes:energy", 4}, {id + ":eyes:bond", 1}}));
  EXPECT_EQ(snap["undo"]["label"], "已记录喝水、远眺");
  EXPECT_EQ(snap["undo"]["eventId"], id);
  EXPECT_EQ(snap["charge"]["rewards"]["energy"], 8);
  // The saved file holds the same record.
  EXPECT_NE(file_text().find(id + ":eyes:bond"), std::string::npos);
}

TEST_F(CareCommands, RepeatedTypesCountOnce) {
  ok("confirm_care", json{{"types", json::array({"water", "water"})}});
  const StoreData d = doc();
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].types, std::vector<CareType>{CareType::water});
  EXPECT_EQ(d.ledger.size(), 2u);
}

TEST_F(CareCommands, OperationIdAndTakenEventIdRecordOnce) {
  const json first = json{{"types", {"water"}}, {"operationId", "op-1"}};
  ok("confirm_care", first);
  at(kT0 + 1000);
  ok("confirm_care", first);
  EXPECT_EQ(doc().events.size(), 1u);

  ok("confirm_care", json{{"types", {"eyes"}}, {"eventId", "mine"}});
  const json undoBefore = ok("get_snapshot")["undo"];
  ok("confirm_care", json{{"types", {"movement"}}, {"eventId", "mine"}});
  const StoreData d = doc();
  ASSERT_EQ(d.events.size(), 2u);
  EXPECT_EQ(d.events[1].types, std::vector<CareType>{CareType::eyes});
  // The refused duplicate leaves the undo offer of the real record.
  EXPECT_EQ(ok("get_snapshot")["undo"], undoBefore);
}

TEST_F(CareCommands, ConfirmRefusals) {
  struct Case {
    json args;
    std::string error;
  };
  const Case cases[] = {
      {json{{"types", json::array()}}, "没有选择任何关怀项目"},
      {json{{"types", {"water"}}, {"amountMl", 0u}}, "单次水量需在 1—2000 毫升之间"},
      {json{{"types", {"water"}}, {"amountMl", 2001u}}, "单次水量需在 1—2000 毫升之间"},
      {json{{"types", {"water"}}, {"existingEventId", "nope"}}, "找不到要确认的记录"},
  };
  for (const auto& c : cases) EXPECT_EQ(error("confirm_care", c.args), c.error) << c.args.dump();
  EXPECT_TRUE(doc().events.empty());
  ok("confirm_care", json{{"types", {"water"}}, {"amountMl", 2000u}});
}

TEST_F(CareCommands, UndoWindowIsInclusive) {
  struct Case {
    int64_t after;
    bool undone;
  };
  for (const Case c : {Case{120'000, true}, Case{120'001, false}}) {
    at(kT0);
    ok("delete_data", json{{"scope", "history"}});
    ok("confirm_care", json{{"types", {"water"}}});
    at(kT0 + c.after);
    if (c.undone) {
      ok("undo_last");
      EXPECT_TRUE(doc().events.empty());
      EXPECT_TRUE(doc().ledger.empty());
    } else {
      EXPECT_EQ(error("undo_last"), "撤销已过期，请在记录详情中更正");
      EXPECT_EQ(doc().events.size(), 1u);
    }
  }
  EXPECT_EQ(error("undo_last", json{{"eventId", "other"}}), "撤销已过期，请在记录详情中更正");
}

TEST_F(CareCommands, UndoRefusalsInOrder) {
  EXPECT_EQ(error("undo_last"), "没有可撤销的记录");
  ok("confirm_care", json{{"types", {"water"}}});
  EXPECT_EQ(error("undo_last", json{{"eventId", "someone-else"}}), "这条记录已不是最近一次记录");
  ok("undo_last");
  EXPECT_EQ(error("undo_last"), "没有可撤销的记录");
}

TEST_F(CareCommands, ReviseMovesTheRewards) {
  ok("confirm_care", json{{"types", {"movement"}}});
  const std::string id = doc().events[0].id;
  at(kT0 + 60'000);
  json snap = ok("revise_event", json{{"id", id}, {"types", {"eyes"}}, {"startTime", kT0}, {"endTime", kT0 + 30'000}});
  const StoreData d = doc();
  EXPECT_EQ(ledger_of(d),
            (std::vector<std::pair<std::string, int64_t>>{{id + ":eyes:energy", 4}, {id + ":eyes:bond", 1}}));
  EXPECT_EQ(d.events[0].revisions.size(), 1u);
  EXPECT_EQ(d.events[0].durationMs, std::optional<int64_t>(30'000));
  EXPECT_TRUE(snap["undo"].is_null());
  EXPECT_TRUE(snap["charge"].is_null());

  EXPECT_EQ(error("revise_event", json{{"id", id}, {"types", {"eyes"}}, {"startTime", 5}, {"endTime", 4}}),
            "结束时间不能早于发生时间");
  EXPECT_EQ(error("revise_event", json{{"id", "x"}, {"types", {"eyes"}}, {"startTime", 4}, {"endTime", 5}}),
            "找不到这条记录");
}

TEST_F(CareCommands, BackfillAndDelete) {
  ok("create_backfill", json{{"types", {"water"}}, {"startTime", kT0 - 3'600'000}, {"endTime", kT0 - 3'600'000}});
  StoreData d = doc();
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].id, "evt_back_" + std::to_string(kT0) + "_0");
  EXPECT_TRUE(d.events[0].backfill);
  EXPECT_EQ(d.events[0].durationMs, std::nullopt);
  // The same id again records nothing and still answers.
  ok("create_backfill", json{{"eventId", d.events[0].id}, {"types", {"eyes"}}, {"startTime", 1}, {"endTime", 2}});
  EXPECT_EQ(doc().events.size(), 1u);
  EXPECT_EQ(error("create_backfill", json{{"types", json::array()}, {"startTime", 1}, {"endTime", 2}}),
            "至少选择一项要补记的内容");

  const std::string before = file_text();
  for (const uint32_t amount : {0u, 2001u, 25000u}) {
    EXPECT_EQ(
        error("create_backfill", json{{"types", {"water"}}, {"startTime", 1}, {"endTime", 2}, {"amountMl", amount}}),
        "单次水量需在 1—2000 毫升之间")
        << amount;
  }
  EXPECT_EQ(file_text(), before);
  ok("create_backfill", json{{"types", {"water"}}, {"startTime", 1}, {"endTime", 2}, {"amountMl", 2000u}});
  ok("create_backfill", json{{"types", {"water"}}, {"startTime", 3}, {"endTime", 3}, {"amountMl", nullptr}});
  ASSERT_EQ(doc().events.size(), 3u);
  EXPECT_EQ(doc().events[1].amountMl, std::optional<uint32_t>(2000));
  EXPECT_EQ(doc().events[2].amountMl, std::nullopt);
  ok("delete_event", json{{"id", doc().events[2].id}});
  ok("delete_event", json{{"id", doc().events[1].id}});

  ok("delete_event", json{{"id", d.events[0].id}});
  EXPECT_TRUE(doc().events.empty());
  EXPECT_TRUE(doc().ledger.empty());
  EXPECT_EQ(error("delete_event", json{{"id", d.events[0].id}}), "找不到这条记录");
}

// Every way a record stops counting takes its diary line along: from the
// snapshot and from the saved file, while another record's line stays.
TEST_F(CareCommands, ARetractedRecordLeavesNoDiaryLine) {
  const auto daily_ids = [](const json& snap) {
    std::vector<std::string> ids;
    for (const auto& line : snap["pet"]["daily"])
      if (line["kind"] == "care") ids.push_back(line["id"].get<std::string>());
    return ids;
  };
  const std::vector<std::pair<std::string, std::function<json(const std::string&)>>> cases = {
      {"revise_event",
       [&](const std::string& id) {
         return json{{"id", id}, {"types", json::array()}, {"startTime", kT0}, {"endTime", kT0}};
       }},
      {"undo_last", [](const std::string& id) { return json{{"eventId", id}}; }},
      {"delete_event", [](const std::string& id) { return json{{"id", id}}; }},
      {"confirm_care", [](const std::string& id) { return json{{"types", json::array()}, {"existingEventId", id}}; }},
  };
  for (const auto& [name, args] : cases) {
    ok("delete_data", json{{"scope", "history"}});
    ok("confirm_care", json{{"types", {"eyes"}}, {"eventId", "kept"}});
    ok("confirm_care", json{{"types", {"water"}}, {"eventId", "gone"}});
    ASSERT_EQ(daily_ids(ok("get_snapshot")), (std::vector<std::string>{"care_kept", "care_gone"}));
    const json snap = ok(name, args("gone"));
    EXPECT_EQ(daily_ids(snap), std::vector<std::string>{"care_kept"}) << name;
    const std::string saved = file_text();
    EXPECT_EQ(saved.find("\"care_gone\""), std::string::npos) << name;
    EXPECT_NE(saved.find("\"care_kept\""), std::string::npos) << name;
  }
}

TEST_F(CareCommands, GuideLifeCycle) {
  json snap = ok("start_guide", json{{"careType", "eyes"}});
  StoreData d = doc();
  ASSERT_TRUE(d.guide);
  EXPECT_EQ(d.guide->step, GuideStep::running);
  EXPECT_EQ(d.guide->durationMs, 20'000);
  EXPECT_EQ(error("start_guide", json{{"careType", "water"}}), "已有进行中的引导，先结束或等它完成");

  at(kT0 + 25'000);
  ok("complete_guide");
  d = doc();
  EXPECT_FALSE(d.guide);
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].confirmation, "guide");
  EXPECT_EQ(d.events[0].endTime, kT0 + 20'000);
  EXPECT_EQ(error("complete_guide"), "当前没有进行中的引导");

  // Undo brings the guide back.
  ok("undo_last");
  ASSERT_TRUE(doc().guide);
  ok("cancel_guide");
  EXPECT_FALSE(doc().guide);
  ok("cancel_guide");
}

TEST_F(CareCommands, ConfirmingTheGuidesTypeFreesTheCloud) {
  ok("start_guide", json{{"careType", "eyes"}});
  {
    auto rt = t.host->lock_runtime();
    t.host->rt().cloudGuideId = doc().guide->id;
  }
  ok("confirm_care", json{{"types", {"eyes"}}});
  EXPECT_FALSE(doc().guide);
  auto rt = t.host->lock_runtime();
  EXPECT_FALSE(t.host->rt().cloudGuideId);
}

TEST_F(CareCommands, AwayLifeCycle) {
  EXPECT_EQ(error("finish_away"), "当前没有进行中的离开");
  ok("start_away", json{{"kind", "walk"}});
  ok("start_away", json{{"kind", "lunch"}});
  EXPECT_EQ(doc().away->kind, "walk");
  at(kT0 + 2'400'000);
  ok("finish_away");
  StoreData d = doc();
  ASSERT_EQ(d.events.size(), 1u);
  const std::string id = d.events[0].id;
  EXPECT_EQ(id, "evt_away_" + std::to_string(kT0 + 2'400'000) + "_0");
  EXPECT_EQ(d.events[0].activityKind, "walk");
  EXPECT_FALSE(d.events[0].confirmedByUser);
  EXPECT_EQ(error("finish_away"), "离开已经结束，等待确认");

  json snap = ok("resolve_away", json{{"eventId", id}, {"confirmed", true}, {"types", {"movement"}}});
  d = doc();
  EXPECT_FALSE(d.away);
  EXPECT_EQ(d.events[0].confirmation, "away");
  EXPECT_EQ(d.events[0].types, std::vector<CareType>{CareType::movement});
  EXPECT_EQ(snap["charge"]["eventId"], id);
  EXPECT_EQ(error("resolve_away", json{{"eventId", "gone"}, {"confirmed", false}, {"types", json::array()}}),
            "找不到对应的离开记录");
}

TEST_F(CareCommands, MovementRestKeepsTheTimelineOpen) {
  ok("rest_complete_real", json{{"types", {"movement"}}});
  const StoreData d = doc();
  ASSERT_GE(d.segments.size(), 2u);
  const auto& rest = d.segments[d.segments.size() - 2];
  EXPECT_EQ(rest.id, "seg_rest_" + std::to_string(kT0));
  EXPECT_EQ(rest.end, std::optional<int64_t>(kT0 + 1000));
  EXPECT_EQ(d.segments.back().start, kT0 + 1000);
  EXPECT_FALSE(d.segments.back().end);
}

TEST_F(CareCommands, OverlappingWorkRangesAnswerProblemsAndSaveNothing) {
  const std::string before = file_text();
  json settings = json::parse(write_compact(doc().settings));
  settings["work"]["mode"] = "schedule";
  settings["work"]["ranges"] = json::array({json{{"start", "09:00"}, {"end", "12:00"}, {"crossMidnight", false}},
                                            json{{"start", "11:00"}, {"end", "18:00"}, {"crossMidnight", false}}});
  settings["nickname"] = "changed";
  json problems = ok("save_settings", json{{"settings", settings}});
  EXPECT_EQ(problems, json::parse(R"([{"path":"work.ranges.1","message":"时间段之间不能重叠"}])"));
  EXPECT_EQ(file_text(), before);

  settings["work"]["ranges"] = json::array({json{{"start", "09:00"}, {"end", "18:00"}, {"crossMidnight", false}}});
  EXPECT_EQ(ok("save_settings", json{{"settings", settings}}), json::array());
  EXPECT_EQ(doc().settings.nickname, "changed");
}

TEST_F(CareCommands, NicknameAndDeleteScopes) {
  ok("set_nickname", json{{"name", "   "}});
  EXPECT_EQ(doc().settings.nickname, "我的伙伴");
  EXPECT_EQ(error("set_nickname", json{{"name", "一二三四五六七八九十一二三四五六七"}}),
            "昵称最多 16 个可见字符，当前 17 个");
  for (const char* scope : {"All", "", "everything"})
    EXPECT_EQ(error("delete_data", json{{"scope", scope}}), "未知的删除范围") << scope;
}

TEST_F(CareCommands, GoalsAndReflections) {
  ok("goal_add", json{{"text", "  散步十分钟  "}});
  const std::string id = doc().goals[0].id;
  EXPECT_EQ(doc().goals[0].text, "散步十分钟");
  EXPECT_EQ(error("goal_add", json{{"id", id}, {"text", "again"}}), "这条目标已经存在");
  at(kT0 + 1'800'000);
  ok("goal_done", json{{"id", id}, {"done", true}});
  EXPECT_EQ(ledger_of(doc()), (std::vector<std::pair<std::string, int64_t>>{{"goal:" + id + ":energy", 6}}));
  ok("goal_done", json{{"id", id}, {"done", false}});
  EXPECT_TRUE(doc().ledger.empty());
  EXPECT_EQ(error("goal_skip", json{{"id", "none"}}), "找不到这条目标");

  ok("reflection_save", json{{"date", "2023-11-14"}, {"text", "今天不错"}, {"mood", "good"}});
  EXPECT_EQ(error("reflection_save", json{{"date", "2023-02-30"}, {"text", "x"}}), "日期格式应为 YYYY-MM-DD");
  EXPECT_EQ(error("reflection_save", json{{"date", "2023-11-14"}, {"text", "x"}, {"mood", "meh"}}), "未知的心情选项");
  json review = ok("weekly_review", json{{"weekStart", "2023-11-13"}});
  EXPECT_EQ(review["end"], "2023-11-19");
  EXPECT_EQ(review["days"].size(), 7u);
  EXPECT_EQ(review["days"][1]["reflection"], true);
  ok("reflection_delete", json{{"date", "2023-11-14"}});
  EXPECT_EQ(error("reflection_delete", json{{"date", "2023-11-14"}}), "这一天还没有日结");
}

// A goal holds at most one reward entry, however often it is done, skipped
// and done again; at most two goals earn one a day.
TEST_F(CareCommands, GoalRewardRounds) {
  struct Step {
    int goal;
    const char* action;    // "done", "undone" or "skip"
    const char* rewarded;  // the goals holding a reward after the step
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  std::vector<Step> rounds;
  for (int i = 0; i < 5; ++i) rounds.insert(rounds.end(), {{0, "done", "0"}, {0, "skip", "0"}});
  const Case cases[] = {
      {"done, undone, done", {{0, "done", "0"}, {0, "undone", ""}, {0, "done", "0"}}},
      {"skip keeps the reward", {{0, "done", "0"}, {0, "skip", "0"}}},
      {"five done and skip rounds", rounds},
      {"done twice", {{0, "done", "0"}, {0, "done", "0"}}},
      {"two goals a day", {{0, "done", "0"}, {1, "done", "01"}, {2, "done", "01"}, {2, "skip", "01"}}},
  };
  int64_t day = 0;
  for (const Case& c : cases) {
    ok("delete_data", json{{"scope", "history"}});
    // Each case on a day of its own, with goals old enough to earn.
    day += 86'400'000;
    at(kT0 + day);
    std::vector<std::string> ids;
    for (int g = 0; g < 3; ++g) {
      ids.push_back("goal_" + std::to_string(day) + "_" + std::to_string(g));
      ok("goal_add", json{{"id", ids.back()}, {"text", "散步"}});
    }
    at(kT0 + day + 1'800'000);
    for (const Step& s : c.steps) {
      const std::string& id = ids[static_cast<std::size_t>(s.goal)];
      if (std::string_view(s.action) == "skip")
        ok("goal_skip", json{{"id", id}});
      else
        ok("goal_done", json{{"id", id}, {"done", std::string_view(s.action) == "done"}});
      std::vector<std::pair<std::string, int64_t>> want;
      for (const char* g = s.rewarded; *g; ++g)
        want.emplace_back("goal:" + ids[static_cast<std::size_t>(*g - '0')] + ":energy", 6);
      EXPECT_EQ(ledger_of(doc()), want) << c.name;
    }
  }
}

TEST_F(CareCommands, SettingsKeepSecretsAndReportLaunchFailure) {
  {
    auto locked = t.host->lock_store();
    locked->settings.ai.apiKey = "sk-stored";
  }
  json settings = json::parse(write_compact(doc().settings));
  settings["ai"]["apiKey"] = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  settings["desktop"]["launchAtLogin"] = true;
  settings["privacy"]["telemetryEnabled"] = false;
  settings["nickname"] = "阿獭";
  t.shell.set_launch_at_login_error("no autostart folder");
  json problems = ok("save_settings", json{{"settings", settings}});
  EXPECT_EQ(problems,
            json::parse(R"([{"path":"desktop.launchAtLogin","message":"开机启动设置失败：no autostart folder"}])"));
  const StoreData d = doc();
  EXPECT_EQ(d.settings.ai.apiKey, "sk-stored");
  EXPECT_FALSE(d.settings.desktop.launchAtLogin);
  EXPECT_EQ(d.settings.nickname, "阿獭");
  EXPECT_FALSE(t.host->telemetry().enabled());
  EXPECT_EQ(t.host->telemetry().queued(), 0u);
}

TEST_F(CareCommands, AfterAFailedSaveChangesAreRefusedAndTheAnsweredOnesAreWrittenLater) {
  ok("confirm_care", json{{"types", {"water"}}});
  const std::string before = file_text();
  // A folder where the temporary file should go makes every save fail. The
  // tap answered before the failure is known stays.
  std::filesystem::create_directory(t.dir.path() / "tide-well.tmp");
  ok("confirm_care", json{{"types", {"eyes"}}});
  ASSERT_FALSE(t.host->store().wait_saved());
  const std::string held = write_pretty(doc());
  const std::string refusal =
      "保存失败，未写入：写入失败：目标是一个文件夹（" + (t.dir.path() / "tide-well.tmp").string() + "）";
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"confirm_care", json{{"types", {"movement"}}}},
           {"undo_last", json::object()},
           {"revise_event", json{{"id", doc().events[0].id}, {"types", {"eyes"}}, {"startTime", 1}, {"endTime", 2}}},
           {"start_guide", json{{"careType", "movement"}}},
           {"goal_add", json{{"text", "x"}}},
           {"set_nickname", json{{"name", "小獭"}}},
           {"delete_data", json{{"scope", "all"}}},
       })
    EXPECT_EQ(error(name, args), refusal) << name;
  EXPECT_EQ(write_pretty(doc()), held);
  EXPECT_EQ(file_text(), before);
  auto backup = json::parse(host_snapshot(*t.host).json)["backup"];
  EXPECT_FALSE(backup["writable"].get<bool>());
  EXPECT_EQ(backup["saveFailure"], refusal);
  EXPECT_EQ(backup["storage"], "unwritable");

  std::filesystem::remove(t.dir.path() / "tide-well.tmp");
  ASSERT_TRUE(t.host->store().flush());
  EXPECT_EQ(file_text(), write_pretty(doc()));
  EXPECT_EQ(doc().events.size(), 2u);
  backup = json::parse(host_snapshot(*t.host).json)["backup"];
  EXPECT_TRUE(backup["writable"].get<bool>());
  EXPECT_TRUE(backup["saveFailure"].is_null());
  ok("confirm_care", json{{"types", {"movement"}}});
}

// The frequent changes keep no copy to put back: each error they answer
// leaves the document exactly as it was, and asks for no save.
TEST_F(CareCommands, FrequentChangesAnswerErrorsBeforeChangingAnything) {
  ok("confirm_care", json{{"types", {"water"}}});
  ok("undo_last");
  ok("goal_add", json{{"id", "goal_1"}, {"text", "散步"}});
  ASSERT_TRUE(t.host->store().flush());
  const std::string before = write_pretty(doc());
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"confirm_care", json{{"types", json::array()}}},
           {"confirm_care", json{{"types", {"water"}}, {"amountMl", 5000}}},
           {"confirm_care", json{{"types", {"water"}}, {"existingEventId", "evt_none"}}},
           {"undo_last", json::object()},
           {"reflection_save", json{{"date", "2023-13-45"}, {"text", "好"}}},
           {"reflection_save", json{{"date", "2023-11-14"}, {"text", std::string(300, 'x')}}},
           {"reflection_save", json{{"date", "2023-11-14"}, {"text", "好"}, {"mood", "odd"}}},
           {"reflection_save", json{{"date", "2023-11-14"}, {"text", "  "}}},
           {"goal_add", json{{"id", "goal_1"}, {"text", "又一条"}}},
           {"goal_add", json{{"text", ""}}},
           {"goal_done", json{{"id", "goal_none"}, {"done", true}}},
           {"travel_start", json{{"placeId", "node/1"}}},
       }) {
    (void)error(name, args);
    EXPECT_EQ(write_pretty(doc()), before) << name << " " << args.dump();
    EXPECT_FALSE(t.host->store().dirty()) << name << " " << args.dump();
  }
}

}  // namespace
}  // namespace tide
