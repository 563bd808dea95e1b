// Harness sessions of the travel commands with the place and weather
// services on 127.0.0.1: the requests the program makes and what the page
// receives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "support/harness_process.h"
#include "support/local_http_server.h"

namespace tide {
namespace {

using nlohmann::json;
using test::HttpAnswer;
using test::LocalHttpServer;
using test::run_harness;
using test::TempDir;

const std::string kCommandsHarness = TIDE_HARNESS_PATH;
constexpr int64_t kCommandsNow = 1'765'000'000'000;

std::map<std::string, std::string> env_for(const LocalHttpServer& s) {
  return {{"TIDE_WELL_OVERPASS_URL", s.url("/op1")},     {"TIDE_WELL_OVERPASS_FALLBACK_URL", s.url("/op2")},
          {"TIDE_WELL_PHOTON_URL", s.url("/ph")},        {"TIDE_WELL_NOMINATIM_URL", s.url("/nm")},
          {"TIDE_WELL_OPEN_METEO_URL", s.url("/om")},    {"TIDE_WELL_IP_PRIMARY_URL", s.url("/ipa")},
          {"TIDE_WELL_IP_SECONDARY_URL", s.url("/ipb")}, {"TZ", "UTC"}};
}

std::string cmd(const std::string& name, json args = json::object()) {
  return json{{"cmd", name}, {"args", std::move(args)}}.dump() + "\n";
}

void seed(const TempDir& dir) {
  StoreData d = default_store_data(kCommandsNow - 3'600'000);
  d.onboardingDone = true;
  d.ledger.push_back(RewardEntry{"e1", RewardKind::energy, 30, "", kCommandsNow - 60'000});
  Store store(data_file_in(dir.path()), d);
  ASSERT_TRUE(store_save(store, d));
}

TEST(TravelCommandsSession, HomeWeatherPlacesAndATrip) {
  LocalHttpServer s;
  s.answer("/ph/api/", HttpAnswer{.body = R"({"features":[
      {"properties":{"name":"西湖","state":"浙江省","city":"杭州市","country":"中国"},"geometry":{"coordinates":[120.14123,30.24567]}}]})"});
  s.answer("/ipa/json", HttpAnswer{.body = R"({"ret":"ok","data":{"location":["中国","上海","上海"]}})"});
  s.answer("/om/v1/forecast", HttpAnswer{.body = R"({"current":{"temperature_2m":-0.04,"weather_code":71}})"});
  s.answer("/op1/api/interpreter", HttpAnswer{.status = 503});
  s.answer("/op2/api/interpreter", HttpAnswer{.body = R"({"elements":[
      {"type":"node","id":77,"lat":31.24,"lon":121.49,"tags":{"name":"外滩观景台","tourism":"viewpoint"}}]})"});
  TempDir dir;
  seed(dir);
  const std::string input =
      json{{"now", kCommandsNow}}.dump() + "\n" + cmd("travel_search_home", {{"query", " 西湖 "}}) +
      cmd("travel_locate_home") +
      cmd("travel_set_home",
          {{"label", "上海市"}, {"city", "上海市"}, {"lat", 31.2222}, {"lon", 121.4581}, {"source", "ip"}}) +
      cmd("get_local_weather") + cmd("travel_refresh_candidates", {{"network", true}}) +
      cmd("travel_keep_place",
          {{"place", json::array({"osm", "node/88", "江边", "water", 31.25, 121.5, nullptr, "中国"})}}) +
      cmd("travel_keep_place", {{"place", json::array({"a", "b", "c", "d", 1, 2, nullptr, nullptr, "x"})}}) +
      cmd("travel_set_candidates", {{"places", json::object()}}) + cmd("travel_start", {{"placeId", "osm:node/88"}}) +
      cmd("travel_start_random", {{"nonce", -1}}) + cmd("travel_cancel", {{"tripId", "trip_x"}}) +
      cmd("travel_set_scope", {{"scope", "City"}}) + json{{"advance", 300'000}}.dump() + "\n" +
      cmd("travel_cancel", {{"tripId", "trip_" + std::to_string(kCommandsNow) + "_1"}});
  auto run = run_harness(kCommandsHarness, {"run", dir.path().string()}, input, env_for(s));
  ASSERT_EQ(run.exitCode, 0);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& l : run.lines) out.push_back(nlohmann::ordered_json::parse(l));
  ASSERT_EQ(out.size(), 13u);

  // The home search: one candidate, every key, rounded.
  EXPECT_EQ(
      out[0]["reply"].dump(),
      R"([{"label":"西湖","city":"杭州市","region":"浙江省","country":"中国","lat":30.25,"lon":120.14,"source":"manual","updatedAt":1765000000000}])");
  EXPECT_EQ(
      out[1]["reply"].dump(),
      R"({"label":"上海市","city":"上海市","region":"上海","country":"中国","lat":31.22,"lon":121.46,"source":"ip","updatedAt":1765000000000})");
  EXPECT_EQ(out[2]["reply"]["travel"]["home"]["lat"], 31.22);
  EXPECT_EQ(
      out[3]["reply"].dump(),
      R"({"city":"上海市","tempC":0.0,"weatherCode":71,"condition":"snow","label":"下雪","fetchedAt":1765000000000})");
  // Refresh with the network: the index places first, then the fallback's.
  const json& kept = out[4]["reply"]["travel"]["candidates"];
  ASSERT_FALSE(kept.empty());
  bool fromOsm = false;
  for (const auto& c : kept) fromOsm |= c["providerId"] == "node/77";
  EXPECT_TRUE(fromOsm);
  EXPECT_TRUE(out[5].contains("reply"));
  EXPECT_EQ(out[6]["error"],
            "invalid args `place` for command `travel_keep_place`: invalid length 9, expected fewer elements in array");
  EXPECT_TRUE(
      out[7]["error"].get<std::string>().starts_with("invalid args `places` for command `travel_set_candidates`"));
  ASSERT_TRUE(out[8].contains("reply")) << out[8].dump();
  EXPECT_EQ(out[8]["reply"]["travel"]["active"]["place"]["providerId"], "node/88");
  EXPECT_TRUE(out[9]["error"].get<std::string>().starts_with("invalid args `nonce` for command `travel_start_random`"));
  EXPECT_EQ(out[10]["error"], "找不到这趟旅行");
  EXPECT_EQ(out[11]["error"], "未知的出门范围");
  EXPECT_TRUE(out[12]["reply"]["travel"]["active"].is_null()) << out[12].dump();

  // The requests as the services saw them.
  std::vector<std::string> seen;
  for (const auto& r : s.requests()) {
    EXPECT_EQ(r.headers.at("user-agent"), "tide-well/1.0 (desktop self-care companion; otter trips)");
    seen.push_back(r.method + " " + r.target);
  }
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen[0], "GET /ph/api/?q=%E8%A5%BF%E6%B9%96&limit=8");
  EXPECT_EQ(seen[1], "GET /ipa/json");
  EXPECT_EQ(s.requests()[1].headers.at("referer"), "http://127.0.0.1:" + std::to_string(s.port()) + "/");
  EXPECT_EQ(
      seen[2],
      "GET "
      "/om/v1/"
      "forecast?latitude=31.220&longitude=121.460&current=temperature_2m,weather_code,wind_speed_10m&timezone=auto");
  EXPECT_EQ(seen[3], "POST /op1/api/interpreter");
  EXPECT_EQ(seen[4], "POST /op2/api/interpreter");
  EXPECT_TRUE(s.requests()[3].body.starts_with("data=%5Bout%3Ajson%5D%5Btimeout%3A25%5D%3B%0A%28%0A++nwr"));
}

TEST(TravelCommandsSession, EveryServiceUnreachable) {
  // A closed port for every service: each command answers its sentence or null.
  LocalHttpServer gone;
  auto env = env_for(gone);
  const std::string closed = "http://127.0.0.1:1";
  for (auto& [k, v] : env)
    if (k != "TZ") v = closed;
  env["TIDE_WELL_PHOTON_URL"] = "http://example.com";  // refused at start: unreachable too
  TempDir dir;
  seed(dir);
  const std::string input =
      json{{"now", kCommandsNow}}.dump() + "\n" + cmd("travel_search_home", {{"query", "西湖"}}) +
      cmd("travel_locate_home") +
      cmd("travel_set_home",
          {{"label", "海上"}, {"city", "海上"}, {"lat", 20.0}, {"lon", 160.0}, {"source", "manual"}}) +
      cmd("get_local_weather") + cmd("travel_refresh_candidates") + cmd("travel_search_places", {{"query", "湖"}}) +
      cmd("travel_start_random", {{"nonce", 5}});
  auto run = run_harness(kCommandsHarness, {"run", dir.path().string()}, input, env);
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.lines.size(), 7u);
  EXPECT_EQ(json::parse(run.lines[0])["error"], "地点搜索暂时没连上");
  EXPECT_EQ(json::parse(run.lines[1])["error"], "没能连上网络定位服务，可以改用搜索或手动坐标");
  EXPECT_TRUE(json::parse(run.lines[2]).contains("reply"));
  EXPECT_TRUE(json::parse(run.lines[3])["reply"].is_null());
  EXPECT_EQ(json::parse(run.lines[4])["error"], "这一带还没找到合适的地方，可以搜一个具体地名，或换个出发地");
  EXPECT_EQ(json::parse(run.lines[5])["error"], "没搜到这个地点；OpenStreetMap/Overture 可能没有收录，换个名字试试");
  EXPECT_EQ(json::parse(run.lines[6])["error"], "附近暂时没有找到合适的风景地点；可以检查网络或先更换出发城市再试");
  EXPECT_TRUE(gone.requests().empty());
}

}  // namespace
}  // namespace tide
