// The document's records, its default and its copy.
#include <gtest/gtest.h>

#include <regex>

#include "store/store_data.h"
#include "tz_guard.h"

namespace tide {
namespace {

// A document in which every record of the tree holds something.
StoreData full_document() {
  StoreData d = default_store_data(1'700'000'000'000);
  d.settings.nickname = "小獭\t\"引号\"";
  d.settings.profile = Profile::nightOwl;
  d.settings.care.erase(CareType::eyes);
  d.settings.work.mode = WorkMode::manual;
  d.settings.work.ranges.push_back(WorkRange{"22:00", "02:00", true});
  d.settings.desktop.theme = "night";
  d.settings.notify.cloudPosition = CloudPosition::topLeft;
  d.settings.access.fontScale = 150;
  d.settings.userCity = "杭州";
  d.care.items[CareType::water].lastConfirmedAt = 1'700'000'100'000;
  d.care.items[CareType::water].elapsedMs = -5;
  d.care.repairedElapsed = true;
  d.runtime.activity = ActivityState::locked;
  d.runtime.paused = true;
  d.runtime.meetingUntil = 1;
  d.runtime.muteUntil = 2;
  d.runtime.snoozeUntil = 3;
  d.runtime.manualSessionStart = 4;
  d.runtime.lastProactiveAt = 5;
  d.runtime.lastCountedAt = 6;
  d.runtime.pendingTypes = {CareType::eyes, CareType::eyes};
  d.runtime.expression = "need";
  d.runtime.expressionSince = 7;
  CareEvent e;
  e.id = "evt_1_1";
  e.types = {CareType::water, CareType::movement};
  e.source = EventSource::systemInferred;
  e.confirmedByUser = true;
  e.confirmation = "away";
  e.startTime = 10;
  e.endTime = 20;
  e.durationMs = 10;
  e.amountMl = 250;
  e.activityKind = "walk";
  e.note = "第一行\n第二行";
  e.rewardGranted = true;
  e.createdAt = 30;
  e.revisions = {Revision{25, {}, 1, 2}, Revision{26, {CareType::eyes}, 3, 4}};
  e.sessionId = "away_1";
  e.backfill = true;
  d.events = {e,
              CareEvent{"evt_2_2", {}, EventSource::import, false, {}, 0, 0, {}, {}, {}, {}, false, 1, {}, {}, false}};
  d.ledger = {RewardEntry{"evt_1_1:water:energy", RewardKind::energy, 4, "evt_1_1:water", 30},
              RewardEntry{"evt_1_1:water:xp", RewardKind::xp, -3, "evt_1_1:water", 31}};
  d.segments = {ActivitySegment{"seg_1_1", 100, 200, ActivityState::active},
                ActivitySegment{"seg_2_2", 200, std::nullopt, ActivityState::idle}};
  d.pet.wishAnswered = "responded";
  d.pet.wishAnsweredAt = 99;
  d.pet.life.lastReturnedTripId = "trip_7";
  d.guide = GuideSession{"guide_1_1", CareType::eyes, GuideStep::awaiting, 1, 2, 1000, "看看窗外"};
  d.away = AwaySession{"away_1", 5, 9, "evt_1_1", true, "walk", true};
  d.onboardingDone = true;
  d.dailySummaryShownOn = "2023-11-14";
  d.offworkPrintedOn = "2023-11-14";
  d.weeklySummaryShownWeek = "2023-11-13";
  d.goals = {Goal{"goal_1_0", "多喝水", 1, 2, "2023-11-19", "week", 3, std::nullopt, 4}};
  d.reflections = {Reflection{"refl_1_0", "2023-11-14", "还不错", "good", 1, 2}};
  d.journeys = {JourneyState{"stage_0", "stage", 1, 2, 3, {0, 2, 1}, 4}};
  d.discoveries = {Discovery{"disc_stage_0", "stage", "标题", "正文", 5, "stage_0"}};
  d.rhythm = RhythmState{{"day_high_2023-11-14"}, {"2023-11-14"}, 8, "evening_2023-11-14"};
  d.ops = {"op_1", "op_2"};
  d.lastBackupAt = 11;
  d.lastBackupPath = "/tmp/备份.json";
  d.displayCollectionId = "col_1";
  d.activeJourneyId = "stage_0";
  d.journeyIdentityResolved = true;
  d.telemetryClientId = "tw_0123456789abcdef0123456789abcdef";
  return d;
}

TEST(Document, EveryRecordRoundTripsByteForByte) {
  testing::TzGuard tz("Asia/Shanghai");
  const StoreData d = full_document();
  const std::string text = write_pretty(d);
  auto by_text = read_text<StoreData>(text);
  ASSERT_TRUE(by_text) << by_text.error().message;
  EXPECT_EQ(*by_text, d);
  EXPECT_EQ(write_pretty(*by_text), text);
  auto parsed = parse_json_text(text);
  ASSERT_TRUE(parsed);
  auto by_value = read_value<StoreData>(*parsed);
  ASSERT_TRUE(by_value) << by_value.error().message;
  EXPECT_EQ(write_pretty(*by_value), text);
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"nickname\": \"小獭\\t\\\"引号\\\"\""), std::string::npos);
  EXPECT_NE(text.find("\"choices\": [\n"), std::string::npos);
}

TEST(Document, DefaultDocument) {
  testing::TzGuard tz("UTC");
  const std::int64_t t = 1'767'225'600'000;  // 2026-01-01 00:00 UTC
  const StoreData d = default_store_data(t);
  ASSERT_EQ(d.pet.daily.size(), 1u);
  EXPECT_EQ(d.pet.daily[0], (DailyEvent{"life_1767225600000", t, "伙伴搬进了桌面，正在打量新房间。", "life"}));
  EXPECT_EQ(d.pet.wishDate, "2026-01-01");
  EXPECT_EQ(d.pet.life.activity, "nap");
  EXPECT_EQ(d.createdAt, t);
  ASSERT_EQ(d.care.items.size(), 3u);
  EXPECT_EQ(d.care.items.at(CareType::water).intervalMin, 60u);
  EXPECT_EQ(d.care.items.at(CareType::eyes).intervalMin, 30u);
  EXPECT_EQ(d.care.items.at(CareType::movement).intervalMin, 60u);
  for (const auto& [type, item] : d.care.items) EXPECT_EQ(item.startedAt, t);
  EXPECT_FALSE(d.guide || d.away || d.telemetryClientId);

  const std::string text = write_pretty(d);
  auto back = read_text<StoreData>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, d);

  // The 30 root keys in their order.
  auto keys = nlohmann::ordered_json::parse(text);
  std::vector<std::string> names;
  for (auto it = keys.begin(); it != keys.end(); ++it) names.push_back(it.key());
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.front(), "schema");
  EXPECT_EQ(names[14], "createdAt");
  EXPECT_EQ(names.back(), "telemetryClientId");
}

TEST(Document, ReadingFillsFromTheDocumentAtTimeZero) {
  testing::TzGuard tz("UTC");
  auto empty = read_text<StoreData>("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, default_store_data(0));
  auto schema2 = read_value<StoreData>(nlohmann::json::parse(R"({"schema":2})"));
  ASSERT_TRUE(schema2);
  EXPECT_EQ(schema2->schema, 2u);
  EXPECT_EQ(schema2->pet.daily.at(0).id, "life_0");
  auto arr = read_text<StoreData>("[3]");
  ASSERT_TRUE(arr);
  EXPECT_EQ(*arr, default_store_data(0));
  nlohmann::json a31 = nlohmann::json::array();
  a31.push_back(3);
  for (int i = 0; i < 30; ++i) a31.push_back(nullptr);
  auto too_long = read_value<StoreData>(a31);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "invalid type: null, expected struct Settings");
}

struct RecordCase {
  const char* json;   // a document
  const char* error;  // value reader's error, "" when it reads
};

TEST(Document, RecordRulesTable) {
  testing::TzGuard tz("UTC");
  const RecordCase cases[] = {
      // settings
      {R"({"settings":{}})", ""},
      {R"({"settings":[]})", ""},
      {R"({"settings":{"care":{"gaze":{}}}})", "unknown variant `gaze`, expected one of `water`, `eyes`, `movement`"},
      {R"({"settings":{"care":[]}})", "invalid type: sequence, expected a map"},
      {R"({"settings":{"work":{"days":[1,256]}}})", "invalid value: integer `256`, expected u8"},
      {R"({"settings":{"work":{"dayCutoffHour":-1}}})", "invalid value: integer `-1`, expected u8"},
      {R"({"settings":{"profile":"Office"}})",
       "unknown variant `Office`, expected one of `office`, `student`, `nightOwl`, `minimal`"},
      {R"({"settings":{"profile":"a\nb"}})",
       "unknown variant `a\\nb`, expected one of `office`, `student`, `nightOwl`, `minimal`"},
      {R"({"settings":{"care":{"wa\u0001ter\"\r":{}}}})",
       "unknown variant `wa\\u0001ter\\\"\\r`, expected one of `water`, `eyes`, `movement`"},
      {R"({"settings":{"notify":{"cloudPosition":"middle"}}})",
       "unknown variant `middle`, expected one of `topLeft`, `topRight`, `bottomLeft`, `bottomRight`"},
      {R"({"settings":{"work":{"mode":"always"}}})",
       "unknown variant `always`, expected one of `schedule`, `unlimited`, `manual`"},
      {R"({"settings":null})", "invalid type: null, expected struct Settings"},
      // care and runtime
      {R"({"care":{"items":{"sleep":{}}}})", "unknown variant `sleep`, expected one of `water`, `eyes`, `movement`"},
      {R"({"care":{"items":[]}})", "invalid type: sequence, expected a map"},
      {R"({"care":{"items":{"water":{"intervalMin":5000000000}}}})",
       "invalid value: integer `5000000000`, expected u32"},
      {R"({"care":{"items":{"water":[true,30,0,null,0,false,false,1]}}})",
       "invalid length 8, expected fewer elements in array"},
      {R"({"runtime":{"activity":"busy"}})",
       "unknown variant `busy`, expected one of `active`, `idle`, `away`, `locked`, `sleeping`, `unknown`"},
      {R"({"runtime":{"expression":null}})", "invalid type: null, expected a string"},
      // events and ledger
      {R"({"events":[{"id":"e","types":[],"source":"user","confirmedByUser":true,"startTime":0,"endTime":0,"rewardGranted":false,"revisions":[]}]})",
       "missing field `createdAt`"},
      {R"({"events":[{"types":[],"source":"user","confirmedByUser":true,"startTime":0,"endTime":0,"rewardGranted":false,"revisions":[]}]})",
       "missing field `id`"},
      {R"({"events":[["e",[],"user",true,null,0,0,null,null,null,null,false,0,[]]]})", ""},
      {R"({"events":[["e",[],"user",true]]})", "invalid length 5, expected struct CareEvent with 16 elements"},
      {R"({"events":[["e",[],"user",true,null,0,0,null,null,null,null,false,0]]})",
       "invalid length 13, expected struct CareEvent with 16 elements"},
      {R"({"events":[{"id":"e","types":[],"source":"imported","confirmedByUser":true,"startTime":0,"endTime":0,"rewardGranted":false,"createdAt":0,"revisions":[]}]})",
       "unknown variant `imported`, expected one of `user`, `systemInferred`, `import`"},
      {R"({"events":[{"id":"e","types":[],"source":"user","confirmedByUser":true,"startTime":0,"endTime":0,"rewardGranted":false,"createdAt":0,"revisions":[[1,[],2]]}]})",
       "invalid length 3, expected struct Revision with 4 elements"},
      {R"({"ledger":[{"id":"x","kind":"gold","amount":1,"sourceEventId":"e:water","createdAt":0}]})",
       "unknown variant `gold`, expected one of `energy`, `xp`, `bond`"},
      {R"({"ledger":[{"id":"x","kind":"xp","amount":1,"createdAt":0}]})", "missing field `sourceEventId`"},
      // timeline, pet, guide, away
      {R"({"segments":null})", "invalid type: null, expected a sequence"},
      {R"({"segments":[["s",1,null,"away"]]})", ""},
      {R"({"segments":[["s",1,null]]})", "invalid length 3, expected struct ActivitySegment with 4 elements"},
      {R"({"pet":null})", "invalid type: null, expected struct PetState"},
      {R"({"pet":[]})", ""},
      {R"({"guide":{"id":"g","step":"running","startedAt":0,"endsAt":0}})", "missing field `type`"},
      {R"({"guide":{"id":"g","type":"eyes","step":"paused","startedAt":0,"endsAt":0,"durationMs":0}})",
       "unknown variant `paused`, expected one of `ready`, `running`, `awaiting`, `cancelled`"},
      {R"({"away":["a",1,null,null]})", "invalid length 4, expected struct AwaySession with 7 elements"},
      {R"({"away":["a",1,null,null,true]})", ""},
      {R"({"away":{"id":"a","start":1}})", "missing field `asked`"},
      // goals and the rest
      {R"({"goals":[{}]})", ""},
      {R"({"goals":{}})", "invalid type: map, expected a sequence"},
      {R"({"goals":["g"]})", "invalid type: string \"g\", expected struct Goal"},
      {R"({"goals":[["a","b",0,0,null,"",null,null,null,1]]})", "invalid length 10, expected fewer elements in array"},
      {R"({"goals":[{"id":null}]})", "invalid type: null, expected a string"},
      {R"({"journeys":[{"step":-1}]})", "invalid value: integer `-1`, expected usize"},
      {R"({"journeys":[{"choices":[1.5]}]})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"rhythm":null})", "invalid type: null, expected struct RhythmState"},
      {R"({"rhythm":[]})", ""},
      {R"({"ops":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"unknownKey":{"anything":[1,2,3]}})", ""},
  };
  for (const auto& c : cases) {
    auto r = read_value<StoreData>(nlohmann::json::parse(c.json));
    EXPECT_EQ(r ? std::string() : r.error().message, c.error) << c.json;
  }
}

// Names from the file reach the message escaped: both readers' messages stay on one line.
TEST(Document, MessagesWithNamesFromTheFileStayOnOneLine) {
  for (const char* text : {"{\"settings\":{\"profile\":\"a\\nb\"}}", "{\"care\":{\"items\":{\"x\\ty\\u001f\":{}}}}"}) {
    auto by_value = read_value<StoreData>(nlohmann::json::parse(text));
    auto by_text = read_text<StoreData>(text);
    ASSERT_FALSE(by_value) << text;
    ASSERT_FALSE(by_text) << text;
    for (const std::string& m : {by_value.error().message, by_text.error().message}) {
      EXPECT_EQ(m.find_first_of(std::string("\0\t\n\r\x1f", 5)), std::string::npos) << m;
      EXPECT_TRUE(m.starts_with("unknown variant `")) << m;
    }
  }
}

TEST(Document, DefaultsDifferFromPlaceToPlace) {
  testing::TzGuard tz("UTC");
  auto d = read_value<StoreData>(nlohmann::json::parse(
      R"({"settings":{"care":{"eyes":{}},"work":{"ranges":[{}]},"notify":{"volume":5}},"care":{"items":{"water":{}}}})"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->settings.care.size(), 1u);
  EXPECT_EQ(d->settings.care.at(CareType::eyes), (CareItemSetting{true, 60, 250, 1700}));
  EXPECT_EQ(d->settings.work.ranges, std::vector<WorkRange>{WorkRange{}});
  EXPECT_EQ(d->settings.notify.system, true);
  EXPECT_EQ(d->settings.nickname, "我的伙伴");
  EXPECT_EQ(d->care.items.at(CareType::water), CareItemState{});
  EXPECT_FALSE(d->care.items.at(CareType::water).enabled);

  auto arr = read_value<Settings>(nlohmann::json::parse(R"({"care":{"eyes":[false]}})"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->care.at(CareType::eyes), (CareItemSetting{false, 60, 250, 1700}));
  EXPECT_EQ(write_compact(Settings{}.care), "{}");
}

TEST(Document, CareStateAndClientId) {
  const auto c = new_care_state(7, {{CareType::water, CareItemSetting{false, 45, 250, 1700}}});
  EXPECT_EQ(c.items.at(CareType::water).enabled, false);
  EXPECT_EQ(c.items.at(CareType::water).intervalMin, 45u);
  EXPECT_EQ(c.items.at(CareType::eyes).enabled, true);
  EXPECT_EQ(c.items.at(CareType::eyes).intervalMin, 60u);
  EXPECT_EQ(c.items.at(CareType::movement).startedAt, 7);

  const std::string a = new_telemetry_client_id();
  const std::string b = new_telemetry_client_id();
  EXPECT_NE(a, b);
  const std::regex shape("tw_[0-9a-f]{32}");
  EXPECT_TRUE(std::regex_match(a, shape)) << a;
  EXPECT_TRUE(std::regex_match(b, shape)) << b;
}

TEST(Document, CloneIsIndependent) {
  testing::TzGuard tz("UTC");
  StoreData src = full_document();
  StoreData copy = store_data_clone(src);
  EXPECT_EQ(copy, src);
  copy.events.clear();
  copy.pet.daily[0].text = "changed";
  copy.settings.care.clear();
  EXPECT_EQ(src.events.size(), 2u);
  EXPECT_EQ(src.pet.daily[0].text, "伙伴搬进了桌面，正在打量新房间。");
  EXPECT_FALSE(src.settings.care.empty());
}

}  // namespace
}  // namespace tide
