#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "net/http_client.h"
#include "net/text_decode.h"
#include "net/url_check.h"
#include "support/local_http_server.h"

namespace tide::net {
namespace {

using namespace std::chrono_literals;
using test::closed_port;
using test::HttpAnswer;
using test::LocalHttpServer;

Request get(const std::string& url) {
  Request r;
  r.url = url;
  r.userAgent = "tide-well/1.0 (test)";
  r.totalTimeout = 5s;
  return r;
}

TEST(UrlCheck, HttpsAnywhereHttpOnlyToThisMachine) {
  struct Case {
    const char* url;
    UrlVerdict verdict;
    bool loopback;
  };
  const Case cases[] = {
      {"https://api.example.com/v1", UrlVerdict::allowed, false},
      {"http://127.0.0.1:11434", UrlVerdict::allowed, true},
      {"http://127.9.8.7/x", UrlVerdict::allowed, true},
      {"http://[::1]:8787/tide-well", UrlVerdict::allowed, true},
      {"HTTP://LocalHost:1/", UrlVerdict::allowed, true},
      {"https://127.0.0.1/", UrlVerdict::allowed, true},
      {"http://example.com/", UrlVerdict::refused, false},
      {"http://127.0.0.1.example.com/", UrlVerdict::refused, false},
      {"http://128.0.0.1/", UrlVerdict::refused, false},
      {"ftp://127.0.0.1/", UrlVerdict::refused, true},
      {"127.0.0.1:11434/api/tags", UrlVerdict::unparsable, false},  // no scheme is never guessed
      {"", UrlVerdict::unparsable, false},
      {"/api/chat", UrlVerdict::unparsable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const UrlCheck r = check_outside_url(c.url);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.loopback, c.loopback);
    if (c.verdict == UrlVerdict::unparsable) {
      EXPECT_FALSE(r.detail.empty());
    }
  }
}

// Plain http beyond this machine: only to the home network, only when asked
// for, and never with a secret. A stop flag set beforehand ends an accepted
// request before anything is sent, so nothing here leaves the machine.
TEST(HttpClient, PlainHttpOnTheHomeNetworkOnlyWithoutASecret) {
  struct Case {
    const char* url;
    bool home;        // a private-network host
    bool keyAllowed;  // a request with an Authorization header is accepted
  };
  const Case cases[] = {
      {"http://127.0.0.1:11434/api/chat", false, true},
      {"http://[::1]:11434/", false, true},
      {"http://10.1.2.3:11434/", true, false},
      {"http://172.16.0.9/", true, false},
      {"http://172.31.255.254/", true, false},
      {"http://192.168.1.50:11434/api/chat", true, false},
      {"http://169.254.10.20/", true, false},
      {"http://[fd12:3456::1]:11434/", true, false},
      {"http://[fe80::1]:11434/", true, false},
      {"http://[::ffff:192.168.1.50]/", true, false},
      {"http://nas.local:11434/", true, false},
      {"http://NAS.LOCAL./", true, false},
      {"https://192.168.1.50/", false, true},  // https: a key may go anywhere
      {"http://172.32.0.1/", false, false},
      {"http://172.15.255.255/", false, false},
      {"http://11.0.0.1/", false, false},
      {"http://8.8.8.8:11434/", false, false},
      {"http://[2001:db8::1]/", false, false},
      {"http://local/", false, false},
      {"http://example.local.com/", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const UrlCheck check = check_outside_url(c.url);
    EXPECT_EQ(check.homeNetworkHttp, c.home);
    const std::atomic<bool> stopped{true};
    for (bool withKey : {false, true}) {
      for (bool asked : {false, true}) {
        Request r = get(c.url);
        r.stop = &stopped;
        r.homeNetworkHttp = asked;
        if (withKey) r.headers.emplace_back("authorization", "Bearer sk-1");
        auto out = shared_client().perform(r);
        ASSERT_FALSE(out);
        const bool accepted = withKey ? c.keyAllowed : (c.keyAllowed || (c.home && asked));
        EXPECT_EQ(out.error().kind, accepted ? FailureKind::stopped : FailureKind::refused)
            << "key " << withKey << " asked " << asked;
      }
    }
  }
}

TEST(HttpClient, GetAndPostCarryTheirHeadersAndBody) {
  LocalHttpServer server;
  server.answer("/a", HttpAnswer{.status = 201, .body = "héllo", .contentType = "text/plain; charset=utf-8"});
  Request g = get(server.url("/a?q=1"));
  auto r = shared_client().perform(g);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "héllo");
  EXPECT_EQ(r->contentType, "text/plain; charset=utf-8");

  Request p = get(server.url("/b"));
  p.method = "POST";
  p.body = R"({"x":1})";
  p.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
  ASSERT_TRUE(shared_client().perform(p));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/a?q=1");
  EXPECT_EQ(reqs[0].headers["user-agent"], "tide-well/1.0 (test)");
  EXPECT_EQ(reqs[1].method, "POST");
  EXPECT_EQ(reqs[1].body, R"({"x":1})");
  EXPECT_EQ(reqs[1].headers["authorization"], "Bearer k");
  EXPECT_EQ(reqs[1].headers["content-type"], "application/json");
}

TEST(HttpClient, RedirectsAreAnswersNotFollowed) {
  LocalHttpServer server;
  server.answer("/old", HttpAnswer{.status = 302, .body = "", .contentType = "text/plain"});
  auto r = shared_client().perform(get(server.url("/old")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, FailuresAreToldApart) {
  LocalHttpServer server;
  server.answer("/silent", HttpAnswer{.silent = true});
  server.answer("/slow-body", HttpAnswer{.body = "{\"a\":1}", .bodyDelay = 3s});
  server.answer("/cut", HttpAnswer{.body = std::string(100, 'x'), .cutAfter = 10});
  server.answer("/big", HttpAnswer{.body = std::string(2000, 'x')});

  struct Case {
    std::string url;
    std::chrono::milliseconds total;
    std::size_t cap;
    FailureKind kind;
    bool overCap;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closed_port()) + "/", 3000ms, 1 << 20, FailureKind::notConnected, false},
      {server.url("/silent"), 300ms, 1 << 20, FailureKind::timedOut, false},
      {server.url("/slow-body"), 500ms, 1 << 20, FailureKind::unreadable, false},
      {server.url("/cut"), 3000ms, 1 << 20, FailureKind::unreadable, false},
      {server.url("/big"), 3000ms, 1000, FailureKind::unreadable, true},
      {"http://example.com/", 3000ms, 1 << 20, FailureKind::refused, false},
      {"127.0.0.1/no-scheme", 3000ms, 1 << 20, FailureKind::invalid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Request r = get(c.url);
    r.totalTimeout = c.total;
    r.bodyCap = c.cap;
    auto out = shared_client().perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, c.kind) << out.error().detail;
    EXPECT_EQ(out.error().overCap, c.overCap);
  }
  // Neither the refused address nor the unparsable one sent anything.
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(HttpClient, AHeaderWithAControlCharacterIsNeverSent) {
  LocalHttpServer server;
  for (const std::string& bad :
       {std::string("k\r\nX-Injected: 1"), std::string("k\0x", 3), std::string("tab\tinside")}) {
    Request r = get(server.url("/"));
    r.headers = {{"Authorization", "Bearer " + bad}};
    auto out = shared_client().perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, FailureKind::invalid);
    EXPECT_EQ(out.error().detail.find("Bearer"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, TheStopFlagEndsAWaitingRequest) {
  LocalHttpServer server(200, "{}", /*silent=*/true);
  std::atomic<bool> stop{false};
  Request r = get(server.url("/"));
  r.totalTimeout = 30s;
  r.stop = &stop;
  std::thread stopper([&] {
    server.wait_for(1);
    stop = true;
  });
  auto out = shared_client().perform(r);
  stopper.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, FailureKind::stopped);
  // Already set: nothing is sent.
  auto again = shared_client().perform(r);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, FailureKind::stopped);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, KeepAliveConnectionsAreReused) {
  LocalHttpServer server;
  server.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(shared_client().perform(get(server.url("/"))));
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 1u);
}

TEST(HttpClient, LoopbackNeverGoesThroughAProxy) {
  LocalHttpServer server;
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::setenv("HTTP_PROXY", proxy.c_str(), 1);
  ::setenv("ALL_PROXY", proxy.c_str(), 1);
  auto out = shared_client().perform(get(server.url("/")));
  ::unsetenv("http_proxy");
  ::unsetenv("HTTP_PROXY");
  ::unsetenv("ALL_PROXY");
  EXPECT_TRUE(out);
}

TEST(TextDecode, CharsetBomAndMalformedBytes) {
  struct Case {
    std::string body;
    std::string type;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "", "plain"},
      {"\xC4\xE3\xBA\xC3", "text/plain; charset=GBK", "你好"},
      {"\xC4\xE3\xBA\xC3", "application/json;charset=\"gb18030\"", "你好"},
      {"caf\xE9", "text/plain; Charset=ISO-8859-1", "café"},
      {"\xEF\xBB\xBF{}", "application/json; charset=gbk", "{}"},  // the byte-order mark wins
      {std::string("\xFF\xFE{\0}\0", 6), "", "{}"},
      {"ok\xFF", "application/json", "ok\uFFFD"},
      {"ok", "text/plain; charset=no-such-label", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(decode_body_text(c.body, c.type), c.text);
  }
}

}  // namespace
}  // namespace tide::net
