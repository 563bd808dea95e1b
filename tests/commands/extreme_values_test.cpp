// Stored numbers at the limits of their types. A hand-edited or damaged file
// can hold any value the reader accepts; the start-up, the ticks and the
// common commands must take it without overflowing. In the sanitizer build an
// overflow aborts this test, so the checks here are mostly "it ran".
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "commands/dispatcher.h"
#include "host/task_pool.h"
#include "host/test_host.h"
#include "host/tick/tick.h"
#include "store/load.h"
#include "store/record.h"

namespace tide {
namespace {

using nlohmann::json;

constexpr int64_t kExtremeT0 = 1'700'000'000'000;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

struct Session {
  explicit Session(int64_t now, std::optional<StoreData> doc = std::nullopt) : t(now, std::move(doc)) {}

  json call(const std::string& name, json args = json::object()) {
    CommandEnv env;
    env.host = t.host;
    env.app = &t.shell;
    Dispatcher d(env, pool);
    CommandReply got{false, "null"};
    d.invoke(Call{name, std::move(args), false, {}}, [&](CommandReply r) { got = std::move(r); });
    pool.drain();
    return json::parse(got.json, nullptr, false);
  }
  void ticks(int n, int64_t step) {
    for (int i = 0; i < n; ++i) {
      t.clock->advance(step);
      host_tick(*t.host);
    }
  }
  // A short stretch of use: ticks, the care loop, quiet modes, goals, receipts.
  void live() {
    ticks(3, 1000);
    call("get_snapshot");
    call("confirm_care", json{{"types", {"water"}}});
    call("undo_last");
    call("confirm_care", json{{"types", {"eyes", "movement"}}});
    call("create_backfill",
         json{{"types", {"water"}}, {"startTime", kExtremeT0 - 3'600'000}, {"endTime", kExtremeT0 - 3'000'000}});
    call("snooze", json{{"minutes", 10}});
    call("clear_quiet_modes");
    call("set_meeting", json{{"meeting", true}, {"minutes", 30}});
    call("set_meeting", json{{"meeting", false}});
    call("start_away", json{{"kind", "walk"}});
    ticks(2, 60'000);
    call("finish_away");
    call("goal_add", json{{"text", "走一走"}});
    call("weekly_review", json{{"weekStart", "2023-11-13"}});
    call("receipt_print_offwork");
    call("receipt_print_weekly");
    ticks(2, 2'700'000);
    call("get_snapshot");
  }
  StoreData doc() { return *t.host->lock_store(); }
  std::string file_text() {
    std::ifstream in(t.data_file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  test::TestHost t;
  TaskPool pool{2};
};

class ExtremeValues : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TZ", "UTC", 1), ::tzset(); }
};

StoreData edited_default(const std::function<void(json&)>& edit) {
  json j = json::parse(write_pretty(default_store_data(kExtremeT0)));
  edit(j);
  auto doc = read_value<StoreData>(j);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().message);
  return doc ? *doc : default_store_data(kExtremeT0);
}

json reward(const std::string& id, int64_t amount) {
  return json{
      {"id", id}, {"kind", "energy"}, {"amount", amount}, {"sourceEventId", "evt_a"}, {"createdAt", kExtremeT0 - 1000}};
}

TEST_F(ExtremeValues, TheDamagedDocumentsThatOverflowedRunThrough) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
  };
  const std::vector<Case> cases = {
      {"ledger amounts that add past the limit",
       [](json& j) {
         j["ledger"] = json::array({reward("r1", kMax), reward("r2", 1), reward("r3", kMin)});
       }},
      {"life tick at the smallest time", [](json& j) { j["pet"]["lastLifeTick"] = kMin; }},
      {"life tick at the largest time", [](json& j) { j["pet"]["lastLifeTick"] = kMax; }},
      {"last prompt at the smallest time", [](json& j) { j["runtime"]["lastProactiveAt"] = kMin; }},
      {"confirmed water at the smallest time",
       [](json& j) {
         j["events"] = json::array({json{{"id", "evt_old"},
                                         {"types", {"water"}},
                                         {"source", "user"},
                                         {"confirmedByUser", true},
                                         {"startTime", kMin},
                                         {"endTime", kMin},
                                         {"rewardGranted", true},
                                         {"createdAt", kMin},
                                         {"revisions", json::array()}}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(kExtremeT0, edited_default(c.edit));
    s.live();
    EXPECT_FALSE(s.doc().events.empty());
  }
}

// A life tick far in the past still lets the pet's day go on: the next tick
// starts from now instead of waiting for a difference that wrapped.
TEST_F(ExtremeValues, ThePetsDayAdvancesAfterALifeTickLongAgo) {
  Session s(kExtremeT0, edited_default([](json& j) { j["pet"]["lastLifeTick"] = kMin; }));
  s.ticks(1, 1000);
  const int64_t first = s.doc().pet.lastLifeTick;
  EXPECT_GE(first, kExtremeT0);
  s.ticks(1, 2'700'000);
  EXPECT_GT(s.doc().pet.lastLifeTick, first);
}

// The candidates cover the limits of every integer width the records use and
// of both float widths; the smallest and largest the reader accepts for a
// field are that field's limits.
const std::vector<json>& candidates() {
  static const std::vector<json> all = {
      json(kMin),
      json(int64_t{std::numeric_limits<int32_t>::min()}),
      json(int64_t{std::numeric_limits<int16_t>::min()}),
      json(int64_t{std::numeric_limits<int8_t>::min()}),
      json(0),
      json(uint64_t{std::numeric_limits<int8_t>::max()}),
      json(uint64_t{std::numeric_limits<uint8_t>::max()}),
      json(uint64_t{std::numeric_limits<int16_t>::max()}),
      json(uint64_t{std::numeric_limits<uint16_t>::max()}),
      json(uint64_t{std::numeric_limits<int32_t>::max()}),
      json(uint64_t{std::numeric_limits<uint32_t>::max()}),
      json(kMax),
      json(std::numeric_limits<uint64_t>::max()),
      json(-static_cast<double>(std::numeric_limits<float>::max())),
      json(static_cast<double>(std::numeric_limits<float>::max())),
      json(-std::numeric_limits<double>::max()),
      json(std::numeric_limits<double>::max()),
  };
  return all;
}

long double as_number(const json& v) {
  if (v.is_number_unsigned()) return static_cast<long double>(v.get<uint64_t>());
  if (v.is_number_integer()) return static_cast<long double>(v.get<int64_t>());
  return static_cast<long double>(v.get<double>());
}

void number_paths(const json& v, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
  if (v.is_number()) {
    out.push_back(at);
  } else if (v.is_object()) {
    for (const auto& [k, child] : v.items()) number_paths(child, at / k, out);
  } else if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) number_paths(v[i], at / i, out);
  }
}

// The travel block of a lived-in document: home, a trip under way that comes
// back during the stretch of use, a settled one with its receipt, the spends
// and the souvenirs.
json travel_block(int64_t now) {
  const json place = {{"provider", "osm"}, {"providerId", "node/1"},
                      {"name", "公园"},    {"category", "green"},
                      {"lat", 31.1},       {"lon", 121.0}};
  const json home = {{"label", "家"}, {"city", "上海"},     {"lat", 31.0},
                     {"lon", 121.0},  {"source", "manual"}, {"updatedAt", now - 86'400'000}};
  const json collectible = {{"id", "keep_1"},     {"placeId", "node/1"},        {"name", "叶子"}, {"family", "green"},
                            {"text", "一片叶子"}, {"firstAt", now - 3'600'000}, {"visitCount", 1}};
  json away = {{"id", "trip_2"},
               {"place", place},
               {"origin", home},
               {"distanceM", 12'000},
               {"bearingDeg", 10},
               {"band", 3},
               {"startedAt", now - 600'000},
               {"endsAt", now + 1'800'000},
               {"cost", 20},
               {"status", "away"},
               {"visitNo", 2}};
  json settled = away;
  settled["id"] = "trip_1";
  settled["status"] = "settled";
  settled["startedAt"] = now - 7'200'000;
  settled["endsAt"] = now - 4'500'000;
  settled["visitNo"] = 1;
  settled["experience"] = {{"lines", {"一", "二", "三"}}, {"templateVersion", "local_v1"}, {"inputs", "green|3"}};
  settled["collectible"] = collectible;
  settled["todayLeftAtReturn"] = 5;
  settled["growthAtReturn"] = 30;
  settled["route"] = {{"provider", "local"},
                      {"distanceM", 12'500},
                      {"durationS", 2'700},
                      {"points", {{{"lat", 31.0}, {"lon", 121.0}}}},
                      {"landmarks", {{{"name", "桥"}, {"category", "bridge"}, {"lat", 31.05}, {"lon", 121.0}}}}};
  settled["receipt"] = {{"no", 1},
                        {"printedAt", now - 4'500'000},
                        {"tornAt", now - 4'400'000},
                        {"snapshot",
                         {{"lines", {"TRIP"}},
                          {"place", place},
                          {"distanceM", 12'000},
                          {"bearingDeg", 10},
                          {"cost", 4},
                          {"todayLeft", 5},
                          {"growth", 30},
                          {"startedAt", now - 7'200'000},
                          {"endsAt", now - 4'500'000},
                          {"originLabel", "家"},
                          {"originSource", "manual"},
                          {"experience", {"一"}},
                          {"collectible", collectible},
                          {"visitNo", 1},
                          {"band", 3},
                          {"durationMs", 2'700'000}}}};
  return {{"home", home},
          {"active", away},
          {"trips", {settled}},
          {"spends",
           {{{"id", "spend_1"}, {"tripId", "trip_1"}, {"amount", 4}, {"at", now - 7'200'000}},
            {{"id", "spend_2"},
             {"tripId", "trip_2"},
             {"amount", 20},
             {"at", now - 600'000},
             {"refundedAt", now - 500'000}}}},
          {"candidates", {place}},
          {"collectibles", {collectible}},
          {"maxStage", 1},
          {"nextReceiptNo", 2}};
}

TEST_F(ExtremeValues, EveryNumberFieldAtItsLimits) {
  // A lived-in document: care events, rewards, segments, quiet modes, goals,
  // reflections, the pet's diary, the context's slots and travel.
  json base;
  {
    Session s(kExtremeT0);
    s.call("complete_onboarding");
    s.live();
    s.call("reflection_save", json{{"date", "2023-11-14"}, {"text", "今天不错"}, {"mood", "good"}});
    s.call("mute_today");
    base = json::parse(s.file_text());
  }
  base["travel"] = travel_block(kExtremeT0 + 86'400'000);
  ASSERT_TRUE(read_value<StoreData>(base));
  std::vector<json::json_pointer> paths;
  number_paths(base, json::json_pointer(), paths);
  ASSERT_GT(paths.size(), 40u);

  std::size_t runs = 0;
  for (const auto& path : paths) {
    std::optional<json> lo, hi;
    for (const json& v : candidates()) {
      json j = base;
      j[path] = v;
      if (!read_value<StoreData>(j)) continue;
      if (!lo || as_number(v) < as_number(*lo)) lo = v;
      if (!hi || as_number(v) > as_number(*hi)) hi = v;
    }
    if (!lo) continue;  // a number the reader takes only within a narrower range
    for (const json& v : {*lo, *hi}) {
      SCOPED_TRACE(path.to_string() + " = " + v.dump());
      json j = base;
      j[path] = v;
      std::optional<Session> s;
      try {
        s.emplace(kExtremeT0 + 86'400'000, *read_value<StoreData>(j));
      } catch (const std::runtime_error&) {
        continue;  // the save refuses it (another schema), so the program never starts with it
      }
      s->live();
      ++runs;
    }
  }
  EXPECT_GT(runs, 0u);
}

}  // namespace
}  // namespace tide
