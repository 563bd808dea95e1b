#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "net/http_client.h"
#include "net/text_decode.h"
#include "net/url_check.h"
#include "net/url_userinfo.h"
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

TEST(UrlCheck, HomeNetworkAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},         {"127.200.0.9", true},    {"::1", true},
      {"10.1.2.3", true},          {"172.16.0.9", true},     {"172.31.255.254", true},
      {"192.168.1.50", true},      {"169.254.10.20", true},  {"fd12:3456::1", true},
      {"[fe80::1]", true},         {"::ffff:192.168.1.50", true}, {"::ffff:127.0.0.1", true},
      {"172.32.0.1", false},       {"172.15.255.255", false}, {"11.0.0.1", false},
      {"8.8.8.8", false},          {"203.0.113.5", false},   {"2001:db8::1", false},
      {"::ffff:8.8.8.8", false},   {"::ffff:203.0.113.5", false}, {"::", false},
      {"0.0.0.0", false},          {"nas.local", false},     {"", false},
  };
  for (const auto& [address, home] : cases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(is_home_network_address(std::string_view(address)), home);
  }
}

// Plain http beyond this machine: only when asked for and never with a
// secret, be it an Authorization header or a user name and password in the
// address. A stop flag set beforehand ends an accepted request before
// anything is looked up or sent, so nothing here leaves the machine.
TEST(HttpClient, PlainHttpBeyondThisMachineOnlyWithoutASecret) {
  struct Case {
    const char* url;
    bool keyAllowed;     // a request with an Authorization header is accepted
    bool plainAllowed;   // accepted without a secret when asked for
    Refusal refusal;     // why it is refused without a header when not accepted
  };
  const Case cases[] = {
      {"http://127.0.0.1:11434/api/chat", true, true, Refusal::none},
      {"http://[::1]:11434/", true, true, Refusal::none},
      {"http://alice:s3cret@127.0.0.1:11434/", true, true, Refusal::none},
      {"http://192.168.1.50:11434/api/chat", false, true, Refusal::plainHttp},
      {"http://nas.local:11434/", false, true, Refusal::plainHttp},
      {"http://nas.lan/", false, true, Refusal::plainHttp},
      {"http://example.com/", false, true, Refusal::plainHttp},
      {"https://192.168.1.50/", true, true, Refusal::none},
      {"https://alice:s3cret@example.com/", true, true, Refusal::none},
      {"http://alice:s3cret@192.168.1.5:11434/", false, false, Refusal::userinfo},
      {"http://alice@nas.lan/", false, false, Refusal::userinfo},
      {"http://:s3cret@nas.local/", false, false, Refusal::userinfo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::atomic<bool> stopped{true};
    for (bool withKey : {false, true}) {
      for (bool asked : {false, true}) {
        Request r = get(c.url);
        r.stop = &stopped;
        r.homeNetworkHttp = asked;
        if (withKey) r.headers.emplace_back("authorization", "Bearer sk-1");
        auto out = shared_client().perform(r);
        ASSERT_FALSE(out);
        const bool accepted = withKey ? c.keyAllowed : (c.keyAllowed || (c.plainAllowed && asked));
        EXPECT_EQ(out.error().kind, accepted ? FailureKind::stopped : FailureKind::refused)
            << "key " << withKey << " asked " << asked;
        if (!accepted && !withKey && asked) {
          EXPECT_EQ(out.error().refusal, c.refusal);
        }
      }
    }
  }
}

// A user name and password are found where libcurl finds them when it
// sends the address, however oddly it is written; taking them out leaves an
// address libcurl reads without either, as written where it can be. An
// address libcurl cannot read hides everything from its scheme to its last '@'.
TEST(UrlUserinfo, ReadAsLibcurlReadsTheAddress) {
  struct Case {
    const char* url;
    std::optional<std::string> userinfo;
    const char* without;
  };
  const Case cases[] = {
      {"http://alice:pw@nas.lan:8080/v1", "alice:pw", "http://nas.lan:8080/v1"},
      {"http:/alice:pw@nas.lan", "alice:pw", "http:/nas.lan"},
      {"http:///alice:pw@nas.lan", "alice:pw", "http:///nas.lan"},
      {"http://alice:p\\w@nas.lan", "alice:p\\w", "http://nas.lan"},
      {"https://bob@gw.example/tide-well?x=@y", "bob", "https://gw.example/tide-well?x=@y"},
      {"alice:pw@nas.lan", "alice:pw", "nas.lan"},  // libcurl guesses http; no scheme is added
      {"http://nas.lan/a@b", std::nullopt, "http://nas.lan/a@b"},
      {"HTTP://Nas.Lan", std::nullopt, "HTTP://Nas.Lan"},
      {"", std::nullopt, ""},
      {" http://alice:p@w@nas.lan ", "alice:p@w", " http://nas.lan "},  // unreadable by libcurl
      {"alice:pw@nas lan", "alice:pw", "nas lan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_userinfo(c.url), c.userinfo);
    const std::string without = url_without_userinfo(c.url);
    EXPECT_EQ(without, c.without);
    // The mask stands where the login stood, and comes out the same way.
    const std::string masked = url_mask_userinfo(c.url, "**");
    EXPECT_EQ(url_userinfo(masked), c.userinfo ? std::optional<std::string>("**") : std::nullopt);
    EXPECT_EQ(url_without_userinfo(masked), without);
    // What is left, read by libcurl as a request reads it, has no login.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (curl_url_set(u.get(), CURLUPART_URL, without.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
      for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD}) {
        char* raw = nullptr;
        EXPECT_NE(curl_url_get(u.get(), part, &raw, 0), CURLUE_OK) << raw;
        curl_free(raw);
      }
    }
  }
}

// Plain http with a user name and password is refused before anything is
// sent, however the address is written; without them it reaches the server.
TEST(HttpClient, LoginInAPlainHttpAddressIsNeverSent) {
  LocalHttpServer server;
  server.answer("/", HttpAnswer{.status = 200, .body = "ok"});
  const std::string port = std::to_string(server.port());
  Client client({"nas.lan:" + port + ":127.0.0.1"});
  for (const std::string prefix : {"http://alice:pw@", "http:/alice:pw@", "http:///alice:pw@", "http://alice:p\\w@"}) {
    SCOPED_TRACE(prefix);
    Request r = get(prefix + "nas.lan:" + port + "/");
    r.homeNetworkHttp = true;
    auto out = client.perform(r);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, FailureKind::refused);
    EXPECT_EQ(out.error().refusal, Refusal::userinfo);
  }
  EXPECT_TRUE(server.requests().empty());
  Request plain = get("http://nas.lan:" + port + "/");
  plain.homeNetworkHttp = true;
  ASSERT_TRUE(client.perform(plain));
  EXPECT_EQ(server.requests().size(), 1u);
}

// Where a name leads decides, whatever the name: the names here are answered
// by the client's fixed table, those that lead to this machine reach the test
// server, those that lead beyond the home network are refused before any
// socket is opened (so nothing is sent to those addresses).
TEST(HttpClient, HomeNetworkByWhereTheNameLeads) {
  LocalHttpServer server;
  server.answer("/", HttpAnswer{.status = 200, .body = "ok"});
  server.answer("/moved", HttpAnswer{.status = 302, .body = "", .contentType = "text/plain",
                                     .headers = {{"Location", "http://evil.local:" + std::to_string(server.port()) + "/"}}});
  const std::string port = std::to_string(server.port());
  Client client({"nas.lan:" + port + ":127.0.0.1", "printer.local:" + port + ":127.0.0.1",
                 "bare:" + port + ":127.0.0.1",
                 "evil.local:" + port + ":203.0.113.5", "shop.lan:" + port + ":8.8.8.8",
                 "mixed.lan:" + port + ":127.0.0.1,203.0.113.5", "mapped.lan:" + port + ":[::ffff:203.0.113.5]",
                 "v6.lan:" + port + ":[2001:db8::1]"});
  struct Case {
    std::string url;
    bool reached;
  };
  const std::vector<Case> cases = {
      {"http://nas.lan:" + port + "/", true},
      {"http://PRINTER.local:" + port + "/", true},
      {"http://bare:" + port + "/", true},
      {"http://evil.local:" + port + "/", false},
      {"http://shop.lan:" + port + "/", false},
      {"http://mixed.lan:" + port + "/", false},
      {"http://mapped.lan:" + port + "/", false},
      {"http://v6.lan:" + port + "/", false},
      {"http://[::ffff:203.0.113.5]:" + port + "/", false},
  };
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Request r = get(c.url);
    r.homeNetworkHttp = true;
    auto out = client.perform(r);
    if (c.reached) {
      ASSERT_TRUE(out) << out.error().detail;
      EXPECT_EQ(out->body, "ok");
      ++expected_requests;
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().kind, FailureKind::refused);
      EXPECT_EQ(out.error().refusal, Refusal::outsideHomeNetwork);
    }
    EXPECT_EQ(server.requests().size(), expected_requests);
  }

  // A redirect from the home network is an answer: the name it points to
  // is not visited.
  Request moved = get("http://nas.lan:" + port + "/moved");
  moved.homeNetworkHttp = true;
  auto out = client.perform(moved);
  ASSERT_TRUE(out) << out.error().detail;
  EXPECT_EQ(out->status, 302);
  EXPECT_EQ(server.requests().size(), expected_requests + 1);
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
