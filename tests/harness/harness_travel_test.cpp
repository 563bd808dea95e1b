// The travel subcommands of tide-harness: the built-in tables, their test
// overrides and the place rules on files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness/run_harness.h"
#include "temp_dir.h"

namespace tide {
namespace {

using nlohmann::ordered_json;
using testing::run_harness;
using testing::TempDir;
using testing::write_file;

ordered_json parsed(const testing::HarnessRun& run) {
  EXPECT_EQ(run.exit, 0) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << "one line";
  return ordered_json::parse(run.out);
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sets an environment variable for the child processes of one test.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~EnvGuard() { ::unsetenv(name_); }

 private:
  const char* name_;
};

TEST(HarnessTravel, CityTableAndLookups) {
  auto table = parsed(run_harness({"travel", "city-table"}));
  ASSERT_EQ(table.size(), 621u);
  EXPECT_EQ(
      table[1].dump(),
      R"({"name":"上海市","aliases":["Shanghai","上海","中国上海","沪"],"lat":31.2222,"lon":121.4581,"priority":3,"population":24874500})");

  auto cities = parsed(run_harness({"travel", "cities", "31.2222", "121.4581", "0"}));
  EXPECT_EQ(
      cities.dump(),
      R"({"nearest":{"name":"上海市","lat":31.2222,"lon":121.4581},"within":[{"name":"上海市","lat":31.2222,"lon":121.4581}]})");
  EXPECT_EQ(parsed(run_harness({"travel", "cities", "0", "160", "1000"})).dump(), R"({"nearest":null,"within":[]})");
  EXPECT_EQ(parsed(run_harness({"travel", "cities", "31", "121", "20000000"}))["within"].size(), 621u);

  EXPECT_EQ(parsed(run_harness({"travel", "city-name", " Shang Hai "})).dump(),
            R"({"key":"shanghai","match":{"name":"上海市","lat":31.2222,"lon":121.4581},"municipality":false})");
  EXPECT_EQ(parsed(run_harness({"travel", "city-name", "重庆市"}))["municipality"], true);
  EXPECT_EQ(parsed(run_harness({"travel", "city-name", "京"}))["match"], nullptr);
  // Every prefecture-level division answers to its short name too.
  const std::pair<const char*, const char*> names[] = {
      {"黄山", "黄山市"},           {"台北", "台北市"},         {"锡林郭勒", "锡林郭勒盟"},
      {"锡林郭勒盟", "锡林郭勒盟"}, {"香港", "香港特别行政区"}, {"延边", "延边朝鲜族自治州"},
      {"Huangshan", "黄山市"},
  };
  for (const auto& [typed, city] : names)
    EXPECT_EQ(parsed(run_harness({"travel", "city-name", typed}))["match"]["name"], city) << typed;
}

TEST(HarnessTravel, LandmarksAndIndex) {
  auto landmarks = parsed(run_harness({"travel", "landmarks"}));
  ASSERT_EQ(landmarks.size(), 40u);
  EXPECT_EQ(
      landmarks[25].dump(),
      R"({"provider":"world","providerId":"world/fuji","name":"富士山","category":"high","lat":35.3606,"lon":138.7274,"admin":"静冈","country":"日本"})");

  auto scan = parsed(run_harness({"travel", "poi-scan"}));
  ASSERT_GT(scan.size(), 5'000u);
  EXPECT_EQ(scan[10]["ordinal"], 10);
  EXPECT_EQ(scan[10]["place"]["providerId"], "overture/5a-53");  // the source row's code, not the ordinal
  EXPECT_TRUE(scan[10]["place"]["admin"].is_null());
}

TEST(HarnessTravel, OverridesReplaceTheBuiltInTables) {
  TempDir dir;
  const auto city = dir.path() / "cities.json";
  write_file(city, R"([{"name":"甲城","aliases":["Jia"],"lat":10,"lon":20}])");
  {
    EnvGuard env("TIDE_WELL_CITY_TABLE", city.string());
    EXPECT_EQ(parsed(run_harness({"travel", "city-table"})).dump(),
              R"([{"name":"甲城","aliases":["Jia"],"lat":10.0,"lon":20.0,"priority":0,"population":0}])");
    EXPECT_EQ(parsed(run_harness({"travel", "city-name", "jia"}))["match"]["name"], "甲城");
  }
  for (const std::string bad : {"[{\"name\":\"甲\",\"lat\":1,\"lon\":2,\"name\":\"乙\"}]", "[{\"name\":\"甲\"}]"}) {
    write_file(city, bad);
    EnvGuard env("TIDE_WELL_CITY_TABLE", city.string());
    EXPECT_EQ(parsed(run_harness({"travel", "city-table"})).dump(), "[]") << bad;
  }
  // A file that cannot be read leaves the built-in table in use, and says so once.
  const auto err = dir.path() / "stderr.txt";
  {
    EnvGuard env("TIDE_WELL_CITY_TABLE", (dir.path() / "missing.json").string());
    EXPECT_EQ(parsed(run_harness({"travel", "city-table"}, "", err.string())).size(), 621u);
    const std::string said = read_text(err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with("[tide] TIDE_WELL_CITY_TABLE")) << said;
  }
  {
    EnvGuard env("TIDE_WELL_POI_INDEX", dir.path().string());  // a folder where a file should be
    EXPECT_GT(parsed(run_harness({"travel", "poi-scan"}, "", err.string())).size(), 5'000u);
    const std::string said = read_text(err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with("[tide] TIDE_WELL_POI_INDEX")) << said;
  }
  const auto blob = dir.path() / "short.bin";
  write_file(blob, std::string("TWPOI1\0\0\1\0\0\0\5\0\0\0", 16));  // shorter than its header
  EnvGuard env("TIDE_WELL_POI_INDEX", blob.string());
  EXPECT_EQ(parsed(run_harness({"travel", "poi-scan"})).dump(), "[]");
}

TEST(HarnessTravel, PlaceRulesOnFiles) {
  TempDir dir;
  const auto reply = dir.path() / "reply.json";
  write_file(
      reply,
      R"({"elements":[{"type":"way","id":4242,"center":{"lat":31.1,"lon":121.2},"tags":{"name":"Century Park 世纪公园","leisure":"park"}},{"type":"node","id":1,"lat":1,"lon":2,"tags":{"amenity":"hospital","name":"医院","leisure":"park"}}]})");
  EXPECT_EQ(
      parsed(run_harness({"travel", "osm-places", reply.string()})).dump(),
      R"([{"provider":"osm","providerId":"way/4242","name":"世纪公园","category":"green","lat":31.1,"lon":121.2,"admin":null,"country":null}])");
  write_file(reply, "<html>busy</html>");
  auto bad = run_harness({"travel", "osm-places", reply.string()});
  EXPECT_EQ(bad.exit, 1);
  EXPECT_FALSE(bad.out.empty());

  const auto places = dir.path() / "places.json";
  write_file(places, R"([{"provider":"o","providerId":"1","name":"湖","category":"water","lat":31.001,"lon":121.0},
                         {"provider":"o","providerId":"2","name":"湖","category":"water","lat":31.0015,"lon":121.0},
                         {"provider":"o","providerId":"3","name":"塔","category":"high","lat":31.0,"lon":121.0}])");
  auto list = parsed(run_harness({"travel", "candidate-list", places.string(), "31", "121"}));
  ASSERT_EQ(list.size(), 1u);  // the second 湖 is 56 m from the first, the tower sits on the origin
  EXPECT_EQ(list[0]["providerId"], "1");

  const auto pair = dir.path() / "pair.json";
  write_file(pair, R"([{"provider":"o","providerId":"1","name":"玄武湖公园","category":"water","lat":32.0,"lon":118.8},
                       {"provider":"o","providerId":"2","name":"玄武湖","category":"water","lat":32.001,"lon":118.8}])");
  auto same = run_harness({"travel", "same-place", pair.string()});
  EXPECT_EQ(same.exit, 0);
  EXPECT_EQ(same.out, "true\n");
}

TEST(HarnessTravel, WrongCalls) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"travel"},
                                             {"travel", "nowhere"},
                                             {"travel", "cities", "31", "x", "5"},
                                             {"travel", "cities", "31", "121"},
                                             {"travel", "city-name"},
                                             {"travel", "landmarks", "extra"},
                                             {"travel", "osm-places", "/nonexistent/file"},
                                             {"travel", "candidate-list", "/nonexistent/file", "1", "2"},
                                             {"travel", "cities", "1", "2", "-5"}})
    EXPECT_EQ(run_harness(args).exit, 2) << args.size();
}

}  // namespace
}  // namespace tide
