// A harness session driven line by line: while a fake service holds the
// trip's follow-up requests, ticks and get_snapshot still answer, and the
// follow-up writes the weather and region once the services answer.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "support/harness_process.h"
#include "support/local_http_server.h"
#include "test_docs.h"

namespace tide {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::HttpAnswer;
using test::LocalHttpServer;
using test::TempDir;

constexpr int64_t kFollowUpNow = 1'765'000'000'000;

// tide-harness run DIR with pipes on both ends.
class LiveHarness {
 public:
  LiveHarness(const std::string& dir, const std::map<std::string, std::string>& extraEnv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> envStore = test::environment_with(extraEnv);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = TIDE_HARNESS_PATH, run = "run", d = dir;
    char* argv[] = {prog.data(), run.data(), d.data(), nullptr};
    posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~LiveHarness() {
    if (in_ >= 0) ::close(in_);
    std::string rest;
    while (read_line(30s)) {
    }
    if (out_ >= 0) ::close(out_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  void send(const json& instruction) {
    const std::string line = instruction.dump() + "\n";
    [[maybe_unused]] auto n = ::write(in_, line.data(), line.size());
  }
  // The next answer line; none at the end or after the wait.
  std::optional<std::string> read_line(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  json ask(const json& instruction) {
    send(instruction);
    auto line = read_line(60s);
    EXPECT_TRUE(line) << instruction.dump();
    return line ? json::parse(*line) : json();
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

TEST(TravelFollowUpSession, TicksAnswerWhileTheServicesHoldTheFollowUp) {
  LocalHttpServer s;
  // Both lookups answer well, but only after a while.
  s.answer("/om/v1/forecast",
           HttpAnswer{.body = R"({"current":{"temperature_2m":21.6,"weather_code":0}})", .delay = 3000ms});
  s.answer(
      "/nm/reverse",
      HttpAnswer{.body = R"({"address":{"state":"上海市","city":"上海市","city_district":"黄浦区","country":"中国"}})",
                 .delay = 3500ms});
  TempDir dir;
  {
    StoreData d = default_store_data(kFollowUpNow - 3'600'000);
    d.onboardingDone = true;
    d.ledger.push_back(RewardEntry{"e1", RewardKind::energy, 30, "", kFollowUpNow - 60'000});
    const HomeFix home = test::manual_home("上海市", 31.22, 121.46);
    d.travel.home = home;
    PlaceSnapshot p;
    p.provider = "osm";
    p.providerId = "node/9";
    p.name = "外滩";
    p.category = "city";
    p.lat = 31.24;
    p.lon = 121.49;
    d.travel.candidates = {p};
    Store store(data_file_in(dir.path()), d);
    ASSERT_TRUE(store_save(store, d));
  }
  LiveHarness h(dir.path().string(), {{"TIDE_WELL_OPEN_METEO_URL", s.url("/om")},
                                      {"TIDE_WELL_NOMINATIM_URL", s.url("/nm")},
                                      {"TIDE_WELL_OVERPASS_URL", "http://127.0.0.1:1"},
                                      {"TIDE_WELL_OVERPASS_FALLBACK_URL", "http://127.0.0.1:1"},
                                      {"TIDE_WELL_PHOTON_URL", "http://127.0.0.1:1"},
                                      {"TIDE_WELL_IP_PRIMARY_URL", "http://127.0.0.1:1"},
                                      {"TIDE_WELL_IP_SECONDARY_URL", "http://127.0.0.1:1"},
                                      {"TZ", "UTC"}});
  h.send({{"now", kFollowUpNow}});
  const json started = h.ask({{"cmd", "travel_start"}, {"args", {{"placeId", "node/9"}}}});
  ASSERT_TRUE(started.contains("reply")) << started.dump();
  // Both follow-up requests are out and held by the services.
  ASSERT_TRUE(s.wait_for(2, 20s));
  h.send({{"tick", 2}});
  const json during = h.ask({{"cmd", "get_snapshot"}, {"args", json::object()}});
  const json& active = during["reply"]["travel"]["active"];
  ASSERT_TRUE(active.is_object());
  EXPECT_TRUE(active["place"]["admin"].is_null()) << "answered before the services did";
  auto stored = [&] { return json::parse(test::read_all(data_file_in(dir.path())))["travel"]["active"]; };
  EXPECT_TRUE(stored()["weather"].is_null());

  h.send({{"drain", true}});
  const json after = h.ask({{"cmd", "get_snapshot"}, {"args", json::object()}});
  const json& done = after["reply"]["travel"]["active"];
  EXPECT_EQ(stored()["weather"], "晴 22°C");
  EXPECT_EQ(done["place"]["admin"], "上海市 · 黄浦区");
  EXPECT_EQ(done["place"]["country"], "中国");

  std::vector<std::string> targets;
  for (const auto& r : s.requests()) targets.push_back(r.target);
  std::sort(targets.begin(), targets.end());
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0],
            "/nm/reverse?format=jsonv2&lat=31.24000&lon=121.49000&zoom=14&accept-language=zh-CN%2Czh&addressdetails=1");
  EXPECT_EQ(
      targets[1],
      "/om/v1/"
      "forecast?latitude=31.240&longitude=121.490&current=temperature_2m,weather_code,wind_speed_10m&timezone=auto");
}

}  // namespace
}  // namespace tide
