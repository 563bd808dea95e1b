#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "support/local_http_server.h"

namespace tide {
namespace {

using nlohmann::json;

TEST(TelemetryEndpoint, ComesFromTheEnvironmentAndOnlyToSafeAddresses) {
  struct Case {
    const char* off;
    const char* url;
    const char* builtIn;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {nullptr, nullptr, "", std::nullopt},  // no built-in endpoint: off
      {nullptr, nullptr, "https://collect.example/api/v1/telemetry/events",
       "https://collect.example/api/v1/telemetry/events"},
      {" OFF ", "https://a.example/x", "https://b.example/", std::nullopt},
      {"no", "https://a.example/x", "", std::nullopt},
      {"False", "https://a.example/x", "", std::nullopt},
      {"0", "https://a.example/x", "", std::nullopt},
      {"yes", "https://a.example/x", "", "https://a.example/x"},
      {nullptr, "   ", "https://b.example/", std::nullopt},  // blank variable: off
      {nullptr, " http://127.0.0.1:9/x ", "", "http://127.0.0.1:9/x"},
      {nullptr, "http://127.8.9.1/x", "", "http://127.8.9.1/x"},
      {nullptr, "http://localhost:9/", "", "http://localhost:9/"},
      {nullptr, "http://[::1]:9/", "", "http://[::1]:9/"},
      {nullptr, "http://example.com/", "", std::nullopt},
      {nullptr, "http://127.0.0.1.evil.example/", "", std::nullopt},
      {nullptr, "http://127.0.0.1@evil.example/", "", std::nullopt},
      {nullptr, "http://localhost.evil.example/", "", std::nullopt},
      {nullptr, "ftp://127.0.0.1/", "", std::nullopt},
      {nullptr, "not a url", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_telemetry_endpoint(c.off, c.url, c.builtIn), c.want)
        << (c.off ? c.off : "-") << " | " << (c.url ? c.url : "-") << " | " << c.builtIn;
  }
}

TEST(TelemetryQueue, KeepsTheNewest64AndCountsForTheFlushRule) {
  Telemetry t("tw_client", "http://127.0.0.1:1/", true, [](auto) {});
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(t.track_event("e" + std::to_string(i), "care", {}, 0), std::size_t(i));
  EXPECT_EQ(t.track_event("e5", "care", {}, 0), 5u);
  for (int i = 6; i <= 65; ++i) t.track_event("e" + std::to_string(i), "care", {}, 0);
  auto batch = t.take_batch();
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->events.size(), 64u);
  EXPECT_EQ(batch->events.front().event_name, "e2");
  EXPECT_EQ(batch->events.back().event_name, "e65");
  EXPECT_EQ(t.queued(), 0u);
  EXPECT_FALSE(t.take_batch());
}

TEST(TelemetryQueue, OffMeansNothingQueuedAndSwitchingOffEmpties) {
  Telemetry noEndpoint("c", std::nullopt, true, [](auto) {});
  EXPECT_EQ(noEndpoint.track_event("x", "care", {}, 0), 0u);
  Telemetry t("c", "http://127.0.0.1:1/", true, [](auto) {});
  t.track_event("x", "care", {}, 0);
  t.set_enabled(false);
  EXPECT_EQ(t.queued(), 0u);
  EXPECT_EQ(t.track_event("y", "care", {}, 0), 0u);
  EXPECT_FALSE(t.take_batch());
}

TEST(TelemetryEvent, HasItsFixedMembersInByteOrder) {
  Telemetry t("tw_0123", "http://127.0.0.1:1/", true, [](auto) {});
  // 2025-03-01T08:15:30.999Z
  t.track_event("prompt_snooze", "care", json{{"minutes", 30}, {"a", true}}, 1740816930999);
  t.track_event("p1", "care", json::object(), 0);
  t.track_event("p2", "care", nullptr, 0);
  t.track_event("p3", "care", json::array({1}), 0);
  auto batch = t.take_batch();
  ASSERT_TRUE(batch);
  std::string text = telemetry_event_json(batch->events[0]).dump();
  std::string want = R"({"app_id":"tide-well","app_version":"1.0.1","arch":")" + telemetry_arch() +
                     R"(","client_id":"tw_0123","env":"prod","event_at":"2025-03-01T08:15:30Z",)"
                     R"("event_category":"care","event_name":"prompt_snooze","os":"linux",)"
                     R"("props":{"a":true,"minutes":30},"session_id":")" +
                     t.session_id() + R"("})";
  EXPECT_EQ(text, want);
  EXPECT_TRUE(std::regex_match(t.session_id(), std::regex("ses_[0-9a-f]{16}")));
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(telemetry_event_json(batch->events[i]).contains("props")) << i;
}

TEST(TelemetrySending, PostsOneBatchPerFlushToALocalServer) {
  test::LocalHttpServer server;
  Telemetry t("tw_c", server.url("/api/v1/telemetry/events"), true);
  for (int i = 0; i < 3; ++i) t.track_event("e" + std::to_string(i), "care", {}, 1000);
  t.flush();
  ASSERT_TRUE(server.wait_for(1));
  t.track_event("later", "care", {}, 2000);
  t.flush();
  ASSERT_TRUE(server.wait_for(2));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/v1/telemetry/events");
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  EXPECT_EQ(requests[0].headers["user-agent"], "tide-well/1.0.1");
  auto body = json::parse(requests[0].body);
  ASSERT_EQ(body.size(), 1u);
  ASSERT_EQ(body["events"].size(), 3u);
  EXPECT_EQ(body["events"][0]["event_name"], "e0");
  EXPECT_EQ(body["events"][2]["event_name"], "e2");
  EXPECT_EQ(requests[0].body, body.dump());  // compact
  auto second = json::parse(requests[1].body);
  ASSERT_EQ(second["events"].size(), 1u);
  EXPECT_EQ(second["events"][0]["event_name"], "later");
}

TEST(TelemetrySending, FailuresAreSilentAndQuitWaitsBriefly) {
  test::LocalHttpServer failing(500, "oops");
  Telemetry t("c", failing.url("/"), true);
  t.track_event("a", "care", {}, 0);
  t.flush();
  ASSERT_TRUE(failing.wait_for(1));
  t.track_event("b", "care", {}, 0);
  t.flush();
  ASSERT_TRUE(failing.wait_for(2));
  EXPECT_EQ(json::parse(failing.requests()[1].body)["events"].size(), 1u);

  test::LocalHttpServer silent(200, "{}", /*silent=*/true);
  Telemetry q("c", silent.url("/"), true);
  EXPECT_FALSE(flush_telemetry_at_quit(q));  // nothing queued: no send at all
  q.track_event("bye", "lifecycle", {}, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(flush_telemetry_at_quit(q));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(silent.wait_for(1));
}

}  // namespace
}  // namespace tide
