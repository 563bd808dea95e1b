// Reading and writing the context, travel and AI records.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "store/ai_records.h"
#include "store/context_records.h"
#include "store/travel_records.h"

namespace tide {
namespace {

using nlohmann::json;

// Reads through both readers; both must agree on success.
template <class T>
std::expected<T, ReadError> read_both(const std::string& text) {
  auto from_text = read_text<T>(text);
  auto parsed = parse_json_text(text);
  if (parsed) {
    auto from_value = read_value<T>(*parsed);
    EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
    if (from_text && from_value) {
      EXPECT_EQ(*from_text, *from_value) << text;
    }
  }
  return from_text;
}

bool contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

Trip full_trip() {
  Trip t;
  t.id = "trip_1";
  t.place = {"osm", "n42", "河边公园", "green", 31.25, 121.5, "黄浦区", std::nullopt};
  t.origin = HomeFix{"家", "上海", "上海市", "中国", 31.2, 121.4, "manual", 1700000000000};
  t.distanceM = 4294967295u;
  t.bearingDeg = 359;
  t.band = 2;
  t.startedAt = -5;
  t.endsAt = std::numeric_limits<int64_t>::max();
  t.cost = std::numeric_limits<int64_t>::min();
  t.status = "settled";
  t.canceledAt = std::nullopt;
  t.experience = Experience{{"第一行", "第二行"}, "local-1", "w=晴"};
  t.collectible = Collectible{"c1", "osm:n42", "石子", "water", "圆圆的\"石子\"\n", 7, 2};
  Receipt r;
  r.no = 12;
  r.printedAt = 99;
  r.snapshot.lines = {"小票"};
  r.snapshot.place = t.place;
  r.snapshot.experience = {"a"};
  r.snapshot.collectible = t.collectible;
  r.snapshot.weather = "小雨";
  t.receipt = r;
  t.todayLeftAtReturn = 0;
  t.growthAtReturn = -3;
  t.visitNo = 4;
  t.route = RouteInfo{"osrm", 1200, 900, {{31.0, 121.0}, {31.5, 121.25}}, {{"桥", "old", 31.1, 121.1}}};
  t.weather = std::nullopt;
  return t;
}

TEST(TravelRecordsTest, DefaultsAndPartialRecords) {
  auto empty = read_both<TravelState>("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, default_travel_state());
  EXPECT_EQ(empty->settings.scope, "local");
  EXPECT_TRUE(empty->settings.enabled);
  EXPECT_TRUE(empty->settings.desktopReceipt);

  auto scope = read_both<TravelState>(R"({"settings": {"scope": "city"}})");
  ASSERT_TRUE(scope.has_value());
  TravelSettings want;
  want.scope = "city";
  EXPECT_EQ(scope->settings, want);

  auto positional = read_both<TravelState>(R"({"settings": [false, false]})");
  ASSERT_TRUE(positional.has_value());
  EXPECT_FALSE(positional->settings.enabled);
  EXPECT_FALSE(positional->settings.desktopReceipt);
  EXPECT_FALSE(positional->settings.sound);
  EXPECT_EQ(positional->settings.scope, "local");

  auto home_null = read_both<TravelState>(R"({"home": null, "active": null})");
  ASSERT_TRUE(home_null.has_value());
  EXPECT_FALSE(home_null->home.has_value());
}

// A positional record that stops before its optional fields leaves them
// absent, as a missing key does in object form.
TEST(TravelRecordsTest, ShortPositionalRecordsLeaveTheRestAbsent) {
  auto home = read_both<TravelState>(R"({"home": ["家", "上海"]})");
  ASSERT_TRUE(home.has_value()) << home.error().message;
  ASSERT_TRUE(home->home.has_value());
  EXPECT_EQ(home->home->city, "上海");
  EXPECT_FALSE(home->home->region.has_value());
  EXPECT_EQ(home->home->lat, 0.0);

  auto spend = read_both<TravelState>(R"({"spends": [["s1", "trip_1", 30, 5]]})");
  ASSERT_TRUE(spend.has_value()) << spend.error().message;
  ASSERT_EQ(spend->spends.size(), 1u);
  EXPECT_EQ(spend->spends[0].amount, 30);
  EXPECT_FALSE(spend->spends[0].refundedAt.has_value());

  // The whole state in array form, cut after the trips.
  auto state = read_both<TravelState>(R"([null, ["t1", ["osm", "n1", "桥", "old", 31.0, 121.0]], []])");
  ASSERT_TRUE(state.has_value()) << state.error().message;
  ASSERT_TRUE(state->active.has_value());
  EXPECT_EQ(state->active->place.name, "桥");
  EXPECT_FALSE(state->active->place.admin.has_value());
  EXPECT_FALSE(state->active->origin.has_value());
  EXPECT_FALSE(state->active->receipt.has_value());
  EXPECT_EQ(state->settings, default_travel_settings());

  // Too many elements still fail.
  EXPECT_FALSE(read_both<TravelState>(R"({"spends": [["s1", "t", 1, 2, null, 7]]})").has_value());
}

TEST(TravelRecordsTest, RefusesWhatIsPresentButWrong) {
  const std::string bad[] = {
      R"({"settings": [true, true, false, false, "local", 1]})",
      R"({"trips": null})",
      R"({"trips": [{"place": null}]})",
      R"({"trips": [{"receipt": {"snapshot": {"experience": null}}}]})",
      R"({"trips": [{"distanceM": 4294967296}]})",
      R"({"trips": [{"bearingDeg": 65536}]})",
      R"({"trips": [{"band": 256}]})",
      R"({"trips": [{"band": -1}]})",
      R"({"trips": [{"cost": 9223372036854775808}]})",
      R"({"trips": [{"cost": 12.0}]})",
      R"({"trips": [{"cost": 1e3}]})",
      R"({"home": {"lat": null}})",
      R"({"home": {"label": 5}})",
      R"({"maxStage": -1})",
      R"({"settings": null})",
      R"("travel")",
  };
  for (const auto& text : bad) {
    EXPECT_FALSE(read_both<TravelState>(text).has_value()) << text;
  }
}

TEST(TravelRecordsTest, AcceptsRangeEdgesAndIgnoresUnknownKeys) {
  auto edges = read_both<TravelState>(
      R"({"trips": [{"distanceM": 4294967295, "cost": 9223372036854775807,
                     "experience": null, "mood": "happy", "place": {"lat": 31}}]})");
  ASSERT_TRUE(edges.has_value());
  const Trip& t = edges->trips.at(0);
  EXPECT_EQ(t.distanceM, 4294967295u);
  EXPECT_EQ(t.cost, std::numeric_limits<int64_t>::max());
  EXPECT_FALSE(t.experience.has_value());
  EXPECT_DOUBLE_EQ(t.place.lat, 31.0);
  const std::string out = write_pretty(*edges);
  EXPECT_FALSE(contains(out, "mood"));
  EXPECT_TRUE(contains(out, "\"lat\": 31.0"));
}

TEST(TravelRecordsTest, RepeatedKeyFailsTheWholeText) {
  auto r = read_text<TravelState>(R"({"trips": [{"status": "away", "status": "settled"}]})");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(contains(r.error().message, "duplicate field `status`")) << r.error().message;
}

TEST(TravelRecordsTest, WritesEveryKeyAndReadsBackEqual) {
  TravelState s;
  s.home = full_trip().origin;
  s.active = full_trip();
  Trip bare;
  bare.id = "trip_0";
  s.trips = {bare, full_trip()};
  s.spends = {{"sp1", "trip_1", 56, 10, std::nullopt}, {"sp2", "trip_0", 8, 11, 12}};
  s.candidates = {full_trip().place};
  s.collectibles = {*full_trip().collectible};
  s.maxStage = 3;
  s.nextReceiptNo = 13;
  s.settings.introSeen = true;

  const std::string text = write_pretty(s);
  auto back = read_both<TravelState>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, s);
  EXPECT_EQ(write_pretty(*back), text);

  const json v = json::parse(text);
  EXPECT_EQ(v["trips"][0].size(), 19u);
  EXPECT_EQ(v["trips"][0]["receipt"], nullptr);
  EXPECT_EQ(v["trips"][1]["receipt"]["snapshot"].size(), 17u);
  const char* order[] = {"home",         "active",   "trips",         "spends",  "candidates",
                         "collectibles", "maxStage", "nextReceiptNo", "settings"};
  const auto ordered = nlohmann::ordered_json::parse(text);
  size_t i = 0;
  for (const auto& [key, _] : ordered.items()) EXPECT_EQ(key, order[i++]);
}

TEST(TravelRecordsTest, NonFiniteCoordinatesDoNotReadBack) {
  TravelState s;
  s.home = HomeFix{};
  s.home->lat = std::numeric_limits<double>::quiet_NaN();
  const std::string text = write_pretty(s);
  EXPECT_TRUE(contains(text, "\"lat\": null"));
  EXPECT_FALSE(read_text<TravelState>(text).has_value());
}

TEST(AiRecordsTest, SettingsDefaultsAndPartialObjects) {
  auto empty = read_both<AiSettings>("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, ai_settings_default());
  EXPECT_EQ(empty->provider, AiProvider::localAgent);
  EXPECT_EQ(empty->tone, AiTone::gentle);
  EXPECT_EQ(empty->agentTransport, AgentTransport::auto_);
  EXPECT_EQ(empty->timeoutSec, 20u);
  EXPECT_EQ(empty->ollamaUrl, "http://127.0.0.1:11434");
  EXPECT_EQ(empty->agentEndpoint, "http://127.0.0.1:8787/tide-well");
  EXPECT_EQ(empty->model, "deepseek-chat");
  EXPECT_TRUE(empty->baseUrl.starts_with("https://"));
  EXPECT_TRUE(empty->baseUrl.ends_with("/v1"));

  auto enabled = read_both<AiSettings>(R"({"enabled": true})");
  ASSERT_TRUE(enabled.has_value());
  AiSettings want;
  want.enabled = true;
  EXPECT_EQ(*enabled, want);

  auto ollama = read_both<AiSettings>(R"({"provider": {"ollama": null}, "agentTransport": "cli"})");
  ASSERT_TRUE(ollama.has_value());
  EXPECT_EQ(ollama->provider, AiProvider::ollama);
  EXPECT_EQ(ollama->agentTransport, AgentTransport::cli);

  auto features = read_both<AiSettings>(R"({"features": {"ambientCopy": false}})");
  ASSERT_TRUE(features.has_value());
  AiFeatureToggles f;
  f.ambientCopy = false;
  EXPECT_EQ(features->features, f);

  auto array = read_both<AiSettings>(R"([true, "ollama", "poetic"])");
  ASSERT_TRUE(array.has_value());
  EXPECT_TRUE(array->enabled);
  EXPECT_EQ(array->tone, AiTone::poetic);
  EXPECT_EQ(array->timeoutSec, 20u);
}

TEST(AiRecordsTest, SettingsErrors) {
  auto variant = read_value<AiSettings>(json::parse(R"({"provider": "Ollama"})"));
  ASSERT_FALSE(variant.has_value());
  EXPECT_TRUE(contains(variant.error().message,
                       "unknown variant `Ollama`, expected one of `disabled`, "
                       "`openaiCompatible`, `ollama`, `localAgent`"))
      << variant.error().message;

  auto type = read_value<AiSettings>(json(5));
  ASSERT_FALSE(type.has_value());
  EXPECT_TRUE(contains(type.error().message, "struct AiSettings")) << type.error().message;

  const auto long_array = to_value(AiSettings{});
  json values = json::array();
  for (const auto& [k, v] : long_array.items()) values.push_back(json::parse(v.dump()));
  values.push_back(true);
  EXPECT_FALSE(read_value<AiSettings>(values).has_value());

  for (const char* text : {R"({"timeoutSec": 20.0})", R"({"timeoutSec": -1})", R"({"timeoutSec": 4294967296})",
                           R"({"enabled": null})", R"({"apiKey": 5})", R"({"tone": {"gentle": 1}})"}) {
    EXPECT_FALSE(read_both<AiSettings>(text).has_value()) << text;
  }
  auto big = read_both<AiSettings>(R"({"timeoutSec": 90})");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->timeoutSec, 90u);
}

TEST(AiRecordsTest, StateDefaultsNullsAndMaps) {
  auto empty = read_both<AiState>("{}");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, AiState{});

  auto state = read_both<AiState>(R"({
    "memories": [{"id": "mem_1", "category": "care", "text": "爱喝温水"}],
    "promptOutcomes": [{"at": 5, "careType": null, "hour": 9, "action": "confirmed"},
                       {"at": 6, "careType": {"eyes": null}, "hour": 255, "action": "snoozed",
                        "timingCue": "micro_pause", "mobile": true}],
    "ambientCache": {"date": "2024-05-02", "slot": "noon", "restMicroAction": null},
    "receiptInsights": {"weekly:2024-04-29": ["b"], "offwork:2024-05-02": ["a"]},
    "travelDrafts": {"trip_1": {"tripId": "trip_1", "lines": ["x"]}},
    "suggestions": [{"id": "sug_1", "patch": {"dayCutoffHour": 2}}]
  })");
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_EQ(state->memories[0].source, "");
  EXPECT_FALSE(state->promptOutcomes[0].careType.has_value());
  EXPECT_EQ(state->promptOutcomes[1].careType, CareType::eyes);
  EXPECT_EQ(state->suggestions[0].patch["dayCutoffHour"], 2);

  const std::string text = write_pretty(*state);
  auto back = read_both<AiState>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, *state);
  const auto v = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(v["promptOutcomes"][0]["careType"], nullptr);
  EXPECT_EQ(v["promptOutcomes"][1]["careType"], "eyes");
  EXPECT_EQ(v["ambientCache"]["restMicroAction"], nullptr);
  EXPECT_EQ(v["ambientCache"]["wish"], nullptr);
  EXPECT_EQ(v["receiptInsights"].begin().key(), "offwork:2024-05-02");  // byte order

  for (const char* text :
       {R"({"promptOutcomes": [{"hour": 256}]})", R"({"promptOutcomes": [{"careType": "Water"}]})",
        R"({"ambientCache": {"restMicroAction": {"minutes": -1}}})", R"({"memories": [{"createdAt": 1.5}]})"}) {
    EXPECT_FALSE(read_both<AiState>(text).has_value()) << text;
  }
}

TEST(AiRecordsTest, RepeatedInsightKeyKeepsTheLaterLines) {
  auto r = read_text<AiState>(R"({"receiptInsights": {"offwork:2024-05-02": ["a"],
                                                      "offwork:2024-05-02": ["b"]}})");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->receiptInsights.at("offwork:2024-05-02"), std::vector<std::string>{"b"});
  auto dup = read_text<AiState>(R"({"lastError": "x", "lastError": null})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_TRUE(contains(dup.error().message, "duplicate field `lastError`"));
}

TEST(ContextRecordsTest, DefaultsBiasForms) {
  auto slot_only = read_both<ContextState>(R"({"slots": [{"date": "2024-05-02", "slot": "noon"}]})");
  ASSERT_TRUE(slot_only.has_value());
  ContextSlotAggregate want;
  want.date = "2024-05-02";
  want.slot = "noon";
  EXPECT_EQ(slot_only->slots.at(0), want);
  EXPECT_EQ(slot_only->weights, FeedbackWeights{});

  for (const char* text :
       {R"({})", R"({"policyBias": null})", R"({"policyBias": {"visualBias": 1, "reason": "午后"}})",
        R"({"policyBias": [0.5, 0, 0, 0, true]})", R"({"weights": {"onAppSwitch": 1, "samples": 3}})"}) {
    EXPECT_TRUE(read_both<ContextState>(text).has_value()) << text;
  }
  auto dup = read_text<ContextState>(R"({"slots": [], "slots": []})");
  ASSERT_FALSE(dup.has_value());
  EXPECT_TRUE(contains(dup.error().message, "duplicate field `slots`"));
  EXPECT_FALSE(read_both<ContextState>(R"({"slots": [{"activeSec": -1}]})").has_value());
  EXPECT_FALSE(read_both<ContextState>(R"({"weights": {"samples": 0.5}})").has_value());
}

TEST(ContextRecordsTest, WritesFloatsShortestAndReadsBackEqual) {
  ContextState s;
  s.slots.push_back({});
  s.slots[0].date = "2024-05-02";
  s.slots[0].slot = "evening";
  s.slots[0].activeSec = 4294967295u;
  s.weights.onMicroPause = -0.064f;
  s.weights.samples = 1;
  s.policyBias = ContextPolicyBias{0.1f, 0, 0, 0, true, false, "忙", 1, 2};
  const std::string text = write_pretty(s);
  EXPECT_TRUE(contains(text, "\"onMicroPause\": -0.064")) << text;
  EXPECT_TRUE(contains(text, "\"visualBias\": 0.1")) << text;
  auto back = read_both<ContextState>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace tide
