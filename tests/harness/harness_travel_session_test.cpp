// Harness sessions of the travel commands against a fake geocoder and fake
// network-location services on 127.0.0.1: the place search from a real home
// and the home from a second service that names places in Latin letters.
#include <gtest/gtest.h>

#include <functional>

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

constexpr int64_t kTravelNow = 1'765'000'000'000;

std::map<std::string, std::string> env_for(const LocalHttpServer& s) {
  return {{"TIDE_WELL_OVERPASS_URL", s.url("/op1")},     {"TIDE_WELL_OVERPASS_FALLBACK_URL", s.url("/op2")},
          {"TIDE_WELL_PHOTON_URL", s.url("/ph")},        {"TIDE_WELL_NOMINATIM_URL", s.url("/nm")},
          {"TIDE_WELL_OPEN_METEO_URL", s.url("/om")},    {"TIDE_WELL_IP_PRIMARY_URL", s.url("/ipa")},
          {"TIDE_WELL_IP_SECONDARY_URL", s.url("/ipb")}, {"TZ", "UTC"}};
}

std::string command_line(const std::string& name, json args = json::object()) {
  return json{{"cmd", name}, {"args", std::move(args)}}.dump() + "\n";
}

// The answers of one session, one per command.
std::vector<nlohmann::ordered_json> session(const LocalHttpServer& s, const std::string& commands,
                                            const std::function<void(StoreData&)>& edit = {}) {
  test::TempDir dir;
  StoreData d = default_store_data(kTravelNow - 3'600'000);
  d.onboardingDone = true;
  if (edit) edit(d);
  Store store(data_file_in(dir.path()), d);
  EXPECT_TRUE(store_save(store, d));
  auto run = run_harness(TIDE_HARNESS_PATH, {"run", dir.path().string()},
                         json{{"now", kTravelNow}}.dump() + "\n" + commands, env_for(s));
  EXPECT_EQ(run.exitCode, 0);
  std::vector<nlohmann::ordered_json> out;
  for (const auto& l : run.lines) out.push_back(nlohmann::ordered_json::parse(l));
  return out;
}

std::string photon_feature(const std::string& name, double lat, double lon, int id) {
  return json{{"type", "Feature"},
              {"properties",
               {{"name", name}, {"osm_key", "natural"}, {"osm_value", "water"}, {"osm_type", "W"}, {"osm_id", id}}},
              {"geometry", {{"type", "Point"}, {"coordinates", {lon, lat}}}}}
      .dump();
}

TEST(HarnessTravelSession, PlaceSearchFromHangzhouAnswersTheWestLakeFirst) {
  // The index knows 西湖 only by 杭州's seat, right at home: the search asks
  // the geocoder for its real position instead of answering with the 西湖s of
  // other cities.
  LocalHttpServer s;
  s.answer("/ph/api/", HttpAnswer{.body = "{\"features\":[" + photon_feature("瘦西湖", 32.4080, 119.4180, 1) + "," +
                                          photon_feature("西湖", 30.2450, 120.1400, 2) + "," +
                                          photon_feature("惠州西湖", 23.1000, 114.4000, 3) + "]}"});
  const auto out = session(
      s, command_line(
             "travel_set_home",
             {{"label", "杭州市"}, {"city", "杭州市"}, {"lat", 30.2937}, {"lon", 120.1614}, {"source", "manual"}}) +
             command_line("travel_search_places", {{"query", "西湖"}}));
  ASSERT_EQ(out.size(), 2u);
  const auto& found = out[1]["reply"];
  ASSERT_EQ(found.size(), 3u) << out[1];
  EXPECT_EQ(found[0]["name"], "西湖");
  EXPECT_EQ(found[0]["unlocked"], true);
  EXPECT_EQ(found[0]["band"], 2);
  EXPECT_EQ(found[1]["name"], "瘦西湖");  // then the places out of reach, nearest first
  EXPECT_EQ(found[2]["name"], "惠州西湖");
  EXPECT_EQ(found[1]["unlocked"], false);
}

TEST(HarnessTravelSession, LatinNamesAreMatchedInsideTheirRegion) {
  LocalHttpServer s;
  s.answer("/ipa/json", HttpAnswer{.status = 503});
  s.answer_once(
      "/ipb/",
      HttpAnswer{
          .body =
              R"({"success":true,"city":"Chaoyang","region":"Beijing","country":"China","latitude":39.95,"longitude":116.5})"});
  s.answer_once(
      "/ipb/",
      HttpAnswer{
          .body =
              R"({"success":true,"city":"Chaoyang","region":"Sichuan","country":"China","latitude":30.66,"longitude":104.06})"});
  s.answer_once("/ipb/",
                HttpAnswer{.body = R"({"success":true,"city":"Chaoyang","region":"Liaoning","country":"China"})"});
  const auto out = session(
      s, command_line("travel_locate_home") + command_line("travel_locate_home") + command_line("travel_locate_home"));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(
      out[0]["reply"].dump(),
      R"({"label":"朝阳区","city":"朝阳区","region":"Beijing","country":"China","lat":39.92,"lon":116.43,"source":"ip","updatedAt":1765000000000})");
  // No Chaoyang in Sichuan: no home, and the user is asked to search or type it.
  EXPECT_EQ(out[1]["error"], "没拿到城市坐标；可以搜索城市或手动填坐标");
  EXPECT_EQ(out[2]["reply"]["city"], "朝阳市");
  for (const auto& r : s.requests()) EXPECT_NE(r.target.rfind("/ph", 0), 0u) << "no geocoder guess: " << r.target;
}

TEST(HarnessTravelSession, CitiesUsersTypeGetTheirWeather) {
  const struct {
    const char* typed;
    const char* city;
    const char* latitude;
  } rows[] = {{"黄山", "黄山市", "latitude=29.711&"},
              {"台北", "台北市", "latitude=25.048&"},
              {"锡林郭勒盟", "锡林郭勒盟", "latitude=43.967&"},
              {"锡林郭勒", "锡林郭勒盟", "latitude=43.967&"}};
  for (const auto& r : rows) {
    LocalHttpServer s;
    s.answer("/om/v1/forecast", HttpAnswer{.body = R"({"current":{"temperature_2m":12.5,"weather_code":3}})"});
    const auto out =
        session(s, command_line("get_local_weather"), [&](StoreData& d) { d.settings.userCity = r.typed; });
    ASSERT_EQ(out.size(), 1u) << r.typed;
    EXPECT_EQ(out[0]["reply"]["city"], r.city) << r.typed;
    ASSERT_EQ(s.requests().size(), 1u) << r.typed;
    EXPECT_NE(s.requests()[0].target.find(r.latitude), std::string::npos) << s.requests()[0].target;
  }
  // The domestic service's city name is found in the table too.
  LocalHttpServer s;
  s.answer("/ipa/json", HttpAnswer{.body = R"({"ret":"ok","data":{"location":["中国","安徽","黄山"]}})"});
  const auto out = session(s, command_line("travel_locate_home"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["reply"]["city"], "黄山市");
  EXPECT_EQ(out[0]["reply"]["lat"], 29.71);
}

}  // namespace
}  // namespace tide
