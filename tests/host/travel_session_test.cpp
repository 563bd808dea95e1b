// Harness sessions on seeded documents: the kept places in the snapshot and
// a trip that the tick brings home.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/travel/geo.h"
#include "store/store.h"
#include "support/harness_process.h"
#include "test_docs.h"

namespace tide {
namespace {

using nlohmann::json;
using test::run_harness;
using test::TempDir;

const std::string kSessionHarness = TIDE_HARNESS_PATH;
constexpr int64_t kSessionNow = 1'765'000'000'000;

PlaceSnapshot place_north_of(const HomeFix& home, double metres, std::string id, std::string category) {
  PlaceSnapshot p;
  p.provider = "osm";
  p.providerId = std::move(id);
  p.name = "地方 " + p.providerId;
  p.category = std::move(category);
  p.lat = home.lat + metres / kEarthRadiusM * kRadToDeg;
  p.lon = home.lon;
  return p;
}

StoreData seeded() {
  StoreData d = default_store_data(kSessionNow - 3'600'000);
  d.onboardingDone = true;
  const HomeFix home = test::manual_home("上海", 31.0, 121.0);
  d.travel.home = home;
  d.travel.candidates = {place_north_of(home, 12'000, "node/1", "green"), place_north_of(home, 50, "node/2", "water"),
                         place_north_of(home, 50'000, "node/3", "old")};
  return d;
}

void save(const TempDir& dir, const StoreData& d) {
  Store store(data_file_in(dir.path()), d);
  auto saved = store_save(store, d);
  ASSERT_TRUE(saved) << saved.error();
}

std::vector<json> parsed(const std::vector<std::string>& lines) {
  std::vector<json> v;
  for (const auto& l : lines) v.push_back(json::parse(l));
  return v;
}

const std::string kSnapshot = json{{"cmd", "get_snapshot"}, {"args", json::object()}}.dump() + "\n";

TEST(TravelSession, KeptPlacesAreEvaluatedFromHome) {
  TempDir dir;
  save(dir, seeded());
  auto run =
      run_harness(kSessionHarness, {"run", dir.path().string()}, json{{"now", kSessionNow}}.dump() + "\n" + kSnapshot);
  ASSERT_EQ(run.exitCode, 0);
  auto out = parsed(run.lines);
  ASSERT_EQ(out.size(), 1u);
  const json& c = out[0]["reply"]["travel"]["candidates"];
  ASSERT_EQ(c.size(), 2u) << c.dump();  // 50 m is in no band
  EXPECT_EQ(c[0]["providerId"], "node/1");
  EXPECT_EQ(c[0]["unlocked"], true);
  EXPECT_EQ(c[0]["bearingDeg"], 0);
  EXPECT_EQ(c[0]["cost"], 4);  // first-trip price
  EXPECT_EQ(c[0]["band"], 3);
  EXPECT_TRUE(c[0]["admin"].is_null());
  EXPECT_EQ(c[1]["providerId"], "node/3");  // out of reach at stage 0: after the reachable one
  EXPECT_EQ(c[1]["unlocked"], false);
  EXPECT_EQ(c[1]["distanceM"], 50'000);
  EXPECT_EQ(c[1]["band"], 4);
  EXPECT_EQ(c[1]["cost"], 24);
  EXPECT_EQ(c[1]["durationMs"], 3'600'000);
  std::vector<std::string> keys;
  for (auto it = c[0].begin(); it != c[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.size(), 14u);
}

TEST(TravelSession, TheTickSettlesADueTripAndNeverEarlier) {
  TempDir dir;
  StoreData d = seeded();
  Trip trip;
  trip.id = "trip_1";
  trip.place = d.travel.candidates[0];
  trip.origin = d.travel.home;
  trip.distanceM = 12'000;
  trip.band = 3;
  trip.startedAt = kSessionNow - 2'695'000;
  trip.endsAt = kSessionNow + 5'000;
  trip.cost = 4;
  trip.status = "away";
  trip.visitNo = 1;
  d.travel.active = trip;
  d.travel.nextReceiptNo = 7;
  d.ai.travelDrafts["trip_1"] = TravelAiDraft{"trip_1", {"一行", "两行", "三行"}, "画的小叶子", kSessionNow};
  save(dir, d);

  const std::string input = json{{"now", kSessionNow}}.dump() + "\n" + json{{"tick", 4}}.dump() + "\n" + kSnapshot +
                            json{{"tick", 1}}.dump() + "\n" + kSnapshot;
  auto run = run_harness(kSessionHarness, {"run", dir.path().string()}, input);
  ASSERT_EQ(run.exitCode, 0);
  auto out = parsed(run.lines);
  ASSERT_EQ(out.size(), 2u);
  const json& before = out[0]["reply"]["travel"];
  ASSERT_TRUE(before["active"].is_object());
  EXPECT_EQ(before["active"]["status"], "away");
  EXPECT_TRUE(before["receipts"].empty());

  const json& after = out[1]["reply"]["travel"];
  EXPECT_TRUE(after["active"].is_null());
  ASSERT_EQ(after["receipts"].size(), 1u);
  const json& r = after["receipts"][0];
  EXPECT_EQ(r["no"], 7);
  EXPECT_EQ(r["tripId"], "trip_1");
  EXPECT_EQ(r["printedAt"], kSessionNow + 5'000);
  EXPECT_EQ(r["experience"], json({"一行", "两行", "三行"}));
  EXPECT_EQ(r["collectible"]["placeName"], "地方 node/1");
  EXPECT_EQ(r["collectible"]["text"], "画的小叶子");
  EXPECT_EQ(r["lines"][1], "TRIP RECEIPT              No. 0007");
  EXPECT_EQ(r["lines"].size(), 23u);
  EXPECT_EQ(after["candidates"][0]["cost"], 20);  // the first-trip price is gone
  EXPECT_EQ(out[1]["reply"]["pet"]["life"]["lastReturnedTripId"], "trip_1");

  const json file = json::parse(test::read_all(data_file_in(dir.path())));
  const json& t = file["travel"];
  EXPECT_TRUE(t["active"].is_null());
  EXPECT_EQ(t["nextReceiptNo"], 8);
  ASSERT_EQ(t["trips"].size(), 1u);
  EXPECT_EQ(t["trips"][0]["status"], "settled");
  EXPECT_EQ(t["trips"][0]["experience"]["templateVersion"], "ai_v1");
  EXPECT_EQ(t["trips"][0]["experience"]["inputs"], "green|3|12000|1");
  EXPECT_EQ(t["trips"][0]["todayLeftAtReturn"], 0);

  // The snapshot's receipt is the stored receipt: its keys in the page's
  // order, every value as stored, the souvenir with its place name added.
  const auto ordered = nlohmann::ordered_json::parse(run.lines[1]);
  std::vector<std::string> keys;
  for (const auto& item : ordered["reply"]["travel"]["receipts"][0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "no",           "tripId",     "printedAt",   "tornAt",  "lines",     "place",      "distanceM",
                      "bearingDeg",   "cost",       "todayLeft",   "growth",  "startedAt", "endsAt",     "originLabel",
                      "originSource", "experience", "collectible", "visitNo", "band",      "durationMs", "weather"}));
  const json& stored = t["trips"][0]["receipt"]["snapshot"];
  for (const auto& key : keys) {
    if (key == "no" || key == "tripId" || key == "printedAt" || key == "tornAt") continue;
    if (key == "collectible") {
      json souvenir = r["collectible"];
      souvenir.erase("placeName");
      EXPECT_EQ(souvenir, stored["collectible"]);
      continue;
    }
    EXPECT_EQ(r[key], stored[key]) << key;
  }
  EXPECT_EQ(t["trips"][0]["growthAtReturn"], 0);
  EXPECT_TRUE(file["ai"]["travelDrafts"].empty());
  EXPECT_EQ(file["pet"]["life"]["lastReturnedTripId"], "trip_1");
}

}  // namespace
}  // namespace tide
