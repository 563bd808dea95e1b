// The AI request path against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ai/agents.h"
#include "ai/client.h"
#include "ai/prompts.h"
#include "support/agent_sandbox.h"
#include "support/local_http_server.h"
#include "support/plain_words.h"

namespace tide {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::HttpAnswer;
using test::LocalHttpServer;

std::string base(const LocalHttpServer& s) { return "http://127.0.0.1:" + std::to_string(s.port()); }

AiSettings openai(const LocalHttpServer& s) {
  AiSettings a;
  a.provider = AiProvider::openaiCompatible;
  a.baseUrl = " " + base(s) + "/v1/ ";
  a.apiKey = "sk-test-123";
  a.model = "m1";
  a.timeoutSec = 5;
  return a;
}

AiSettings ollama(const LocalHttpServer& s) {
  AiSettings a;
  a.provider = AiProvider::ollama;
  a.ollamaUrl = base(s) + "//";
  a.ollamaModel = "qwen";
  a.timeoutSec = 5;
  return a;
}

AiSettings gateway(const LocalHttpServer& s) {
  AiSettings a;
  a.provider = AiProvider::localAgent;
  a.agentTransport = AgentTransport::http;
  a.agentEndpoint = base(s) + "/tide-well";
  a.agentToken = "tok-9";
  a.timeoutSec = 5;
  return a;
}

AiReply ask(const AiSettings& s, const json& context = json::object()) {
  static const auto backends = default_ai_backends();
  return ask_ai(*backends, s, "connection", "SYS", "USER", context);
}

std::string chat_reply(const std::string& content) {
  return json{{"choices", json::array({json{{"message", json{{"content", content}}}}})}}.dump();
}

TEST(AskAi, MissingSettingsAreNamedInOrder) {
  LocalHttpServer server;
  struct Case {
    AiSettings s;
    std::string failure;
  };
  AiSettings disabled = openai(server);
  disabled.provider = AiProvider::disabled;
  AiSettings noBase = openai(server);
  noBase.baseUrl = "   ";
  noBase.apiKey = "";
  AiSettings noKey = openai(server);
  noKey.apiKey = "\u3000";
  AiSettings noModel = openai(server);
  noModel.model = "";
  AiSettings noOllamaModel = ollama(server);
  noOllamaModel.ollamaModel = " ";
  AiSettings noAcp = gateway(server);
  noAcp.agentTransport = AgentTransport::acp;
  noAcp.agentPreset = "claude";
  AiSettings noEndpoint = gateway(server);
  noEndpoint.agentEndpoint = "";
  AiSettings noAgent = gateway(server);
  noAgent.agentTransport = AgentTransport::auto_;
  AiSettings autoPreset = noAgent;
  autoPreset.agentPreset = "claude";
  autoPreset.agentCommand = "/nonexistent/claude";
  AiSettings cli = gateway(server);
  cli.agentTransport = AgentTransport::cli;
  cli.agentCommand = "./agent";
  const Case cases[] = {
      {disabled, "还没有选择 AI 接入方式"},
      {noBase, "还没有填写接口地址"},
      {noKey, "还没有填写 API Key"},
      {noModel, "还没有填写模型名"},
      {noOllamaModel, "还没有选择本机模型"},
      {noAcp, "还没有选择本机 ACP Agent"},
      {noEndpoint, "还没有填写本机 Agent 网关地址"},
      {noAgent, "还没有选择本机 Agent"},
      {autoPreset, "没有找到本机 Agent「/nonexistent/claude」，请确认它已经安装，或在设置里填写命令的完整路径"},
      {cli, "本机 Agent「./agent」的命令需要写成以 / 开头的完整路径"},
  };
  for (const auto& c : cases) {
    auto r = ask(c.s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(AskAi, OpenAiCompatibleRequestIsExact) {
  LocalHttpServer server;
  server.answer("/v1/chat/completions", HttpAnswer{.body = chat_reply("  你好呀")});
  AiSettings s = openai(server);
  auto r = ask(s);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "  你好呀");  // untrimmed
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/v1/chat/completions");
  EXPECT_EQ(reqs[0].body, R"({"messages":[{"content":"SYS","role":"system"},{"content":"USER","role":"user"}],)"
                          R"("model":"m1","stream":false,"temperature":0.7})");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer sk-test-123");
  EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
  EXPECT_EQ(reqs[0].headers["user-agent"], std::string(kAiUserAgent));
}

TEST(AskAi, ReplyAndStatusFailures) {
  LocalHttpServer server;
  struct Case {
    HttpAnswer answer;
    std::string failure;
  };
  const Case cases[] = {
      {{.status = 401, .body = R"({"error":{"message":"bad key"}})"}, "401 Unauthorized：bad key"},
      {{.status = 401, .body = R"({"error":"nope"})"}, "401 Unauthorized：nope"},
      {{.status = 500, .body = R"({"detail":1})"}, "500 Internal Server Error：服务返回错误"},
      {{.status = 404, .body = "<html>no</html>", .contentType = "text/html"}, "服务返回 404 Not Found"},
      {{.status = 599, .body = "x"}, "服务返回 599 <unknown status code>"},
      {{.status = 200, .body = ""}, "返回内容不是有效 JSON"},
      {{.status = 200, .body = "{} trailing"}, "返回内容不是有效 JSON"},
      {{.status = 200, .body = chat_reply(" \n ")}, "服务没有返回内容"},
      {{.status = 200, .body = R"({"choices":[]})"}, "服务没有返回内容"},
      {{.status = 200, .body = std::string(kAiReplyCap + 10, ' ')}, "读取响应失败：回复超过 4 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    server.answer("/v1/chat/completions", c.answer);
    auto r = ask(openai(server));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
  }
}

TEST(AskAi, RepliesAreDecodedByTheirCharset) {
  LocalHttpServer server;
  std::string gbk = R"({"choices":[{"message":{"content":")" + std::string("\xC4\xE3\xBA\xC3") + R"("}}]})";
  server.answer("/v1/chat/completions", HttpAnswer{.body = gbk, .contentType = "application/json; charset=gbk"});
  auto r = ask(openai(server));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "你好");
}

TEST(AskAi, TransportFailures) {
  LocalHttpServer silent(200, "{}", /*silent=*/true);
  AiSettings s = openai(silent);
  // Half a second over the clamp's floor would make this slow: the floor is 5 s.
  auto t = ask(s);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "请求超时");

  AiSettings closed = s;
  closed.baseUrl = "http://127.0.0.1:1/v1";
  auto c = ask(closed);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "连不上服务：连接被拒绝");

  AiSettings noScheme = s;
  noScheme.baseUrl = "127.0.0.1:1/v1";
  auto n = ask(noScheme);
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().starts_with("请求失败：")) << n.error();
}

TEST(AskAi, PlainHttpOnTheHomeNetworkOnlyWithoutASecret) {
  struct Case {
    AiSettings s;
    std::string failure;
  };
  LocalHttpServer server;
  AiSettings a = openai(server);
  a.baseUrl = "http://192.168.1.50:1234/v1";  // a key is never sent over plain http
  AiSettings o = ollama(server);
  o.ollamaUrl = "http://203.0.113.5:11434";  // not the home network
  AiSettings g = gateway(server);
  g.agentEndpoint = "http://10.0.0.2:8787/tide-well";  // with its token
  AiSettings mapped = ollama(server);
  mapped.ollamaUrl = "http://[::ffff:203.0.113.5]:11434";
  AiSettings userinfo = ollama(server);
  userinfo.ollamaUrl = "http://alice:s3cret@192.168.1.5:11434";  // a password in the address is a secret too
  const std::string ollamaRefused = "Ollama 地址指向本机和家庭网络以外的地址，需要使用 https://";
  const Case cases[] = {
      {a, "接口地址需要使用 https://（API Key 只通过 https:// 发送，或发往本机地址）"},
      {o, ollamaRefused},
      {mapped, ollamaRefused},
      {userinfo,
       "Ollama 地址里的用户名和密码只通过 https:// 发送，或发往本机地址：请改用 https://，或去掉地址里的用户名和密码"},
      {g,
       "本机 Agent 网关地址需要使用 https://（本机地址可以用 http://；家庭网络地址只在不填令牌时可以用 "
       "http://，令牌只通过 https:// 发送，或发往本机地址）"},
  };
  for (const auto& c : cases) {
    auto r = ask(c.s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
  }
  auto listed = ollama_list_models("http://203.0.113.5:11434");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), ollamaRefused);
  // Without a token the gateway on the home network is accepted: what stops it
  // now is the stop flag, not the address rule.
  g.agentToken = "  ";
  const std::atomic<bool> stop{true};
  auto r = post_ai_json(g.agentEndpoint, json::object(), g.agentToken, std::chrono::seconds(1),
                        AiAddress::agentEndpoint, &stop);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("请求失败：")) << r.error();
  r = post_ai_json(g.agentEndpoint, json::object(), std::string("tok"), std::chrono::seconds(1),
                   AiAddress::agentEndpoint, &stop);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("本机 Agent 网关地址需要使用 https://")) << r.error();
}

TEST(AskAi, FailuresNeverShowTheSecretAndItNeverInjectsAHeader) {
  LocalHttpServer server;
  AiSettings s = openai(server);
  server.answer("/v1/chat/completions",
                HttpAnswer{.status = 401, .body = R"({"error":{"message":"key sk-test-123 is wrong"}})"});
  auto r = ask(s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "401 Unauthorized：key \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022 is wrong");
  // A reply is the feature's to read, exactly as sent (a one-letter key must not cut into it).
  server.answer("/v1/chat/completions", HttpAnswer{.body = chat_reply("echo sk-test-123")});
  auto ok = ask(s);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "echo sk-test-123");

  const std::size_t before = server.requests().size();
  s.apiKey = "sk-1\r\nX-Evil: 1";
  auto bad = ask(s);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("请求失败：")) << bad.error();
  EXPECT_EQ(bad.error().find("X-Evil"), std::string::npos);
  EXPECT_EQ(server.requests().size(), before);
}

TEST(AskAi, OllamaFallsBackToGenerate) {
  LocalHttpServer server;
  server.answer("/api/chat", HttpAnswer{.status = 404, .body = "404 page not found", .contentType = "text/plain"});
  server.answer("/api/generate", HttpAnswer{.body = R"({"response":"生成的"})"});
  auto r = ask(ollama(server));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "生成的");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/chat");
  EXPECT_EQ(reqs[0].body, R"({"messages":[{"content":"SYS","role":"system"},{"content":"USER","role":"user"}],)"
                          R"("model":"qwen","options":{"temperature":0.7},"stream":false})");
  EXPECT_EQ(reqs[0].headers.count("authorization"), 0u);
  EXPECT_EQ(reqs[1].body, R"({"model":"qwen","options":{"temperature":0.7},"prompt":"SYS\n\nUSER","stream":false})");

  // Chat answers but empty: generate too; both fail: the generate sentence.
  server.answer("/api/chat", HttpAnswer{.body = R"({"message":{"content":"  "}})"});
  server.answer("/api/generate", HttpAnswer{.body = R"({"response":""})"});
  auto empty = ask(ollama(server));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "本机模型没有返回内容");
  server.answer("/api/chat", HttpAnswer{.body = R"({"message":{"content":"聊天的"}})"});
  auto chat = ask(ollama(server));
  ASSERT_TRUE(chat);
  EXPECT_EQ(*chat, "聊天的");

  AiSettings noUrl = ollama(server);
  noUrl.ollamaUrl = "";
  auto none = ask(noUrl);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("请求失败：")) << none.error();
}

// A chat endpoint that never answers uses up the first limit (5 s). A feature's
// fallback then has a limit of its own; the connection test's has none left.
TEST(AskAi, OllamaFallbackLimitInAFeatureAndInTheConnectionTest) {
  LocalHttpServer server;
  server.answer("/api/chat", HttpAnswer{.silent = true});
  server.answer("/api/generate", HttpAnswer{.body = R"({"response":"生成的"})"});
  static const auto backends = default_ai_backends();
  struct Case {
    std::string task;
    AiReply reply;
    std::size_t requests;
  };
  const Case cases[] = {
      {"quick_capture", AiReply("生成的"), 2},
      {"connection", AiReply(std::unexpected("请求超时")), 1},
  };
  for (const auto& c : cases) {
    const std::size_t before = server.requests().size();
    EXPECT_EQ(ask_ai(*backends, ollama(server), c.task, "SYS", "USER", json::object()), c.reply) << c.task;
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size() - before, c.requests) << c.task;
    EXPECT_EQ(reqs.back().target, c.requests == 2 ? "/api/generate" : "/api/chat") << c.task;
  }
}

TEST(AskAi, GatewayRequestAndReplyFields) {
  LocalHttpServer server;
  AiSettings s = gateway(server);
  server.answer("/tide-well", HttpAnswer{.body = R"({"text":"","output":"出"})"});
  auto r = ask(s, json{{"b", 1}, {"a", "x"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "出");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body,
            R"({"context":{"a":"x","b":1},"systemPrompt":"SYS","task":"connection","userPrompt":"USER"})");
  EXPECT_EQ(reqs[0].headers["authorization"], "Bearer tok-9");

  struct Case {
    std::string body;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"({"message":{"content":"内"}})", "内"}, {R"({"message":"信"})", "信"},
      {R"({"content":" c "})", " c "},           {R"({"choices":[{"message":{"content":""}}]})", ""},
      {R"({"other":"x"})", std::nullopt},        {R"(["text"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    server.answer("/tide-well", HttpAnswer{.body = c.body});
    auto out = ask(s);
    if (c.text) {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, *c.text);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), "本机 Agent 没有返回可识别的内容");
    }
  }
  s.agentToken = "  ";
  (void)ask(s);
  EXPECT_EQ(server.requests().back().headers.count("authorization"), 0u);
}

TEST(OllamaModels, NamesSortedUniqueAndFailures) {
  LocalHttpServer server;
  server.answer("/api/tags",
                HttpAnswer{.body = R"({"models":[{"name":"b"},{"model":"a"},{"name":1,"model":"z"},{"name":"b"},3]})"});
  auto m = ollama_list_models(base(server) + "///");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(server.requests().back().method, "GET");
  server.answer("/api/tags", HttpAnswer{.body = R"({"models":{}})"});
  EXPECT_EQ(ollama_list_models(base(server)).value(), std::vector<std::string>{});
  server.answer("/api/tags", HttpAnswer{.status = 500});
  EXPECT_FALSE(ollama_list_models(base(server)));
  EXPECT_FALSE(ollama_list_models("http://127.0.0.1:1"));
}

// The mask takes a key an address carries in each form a server may quote
// it: a login as the Basic value it was sent, decoded or as written, with its
// escapes in either case; a user name without a password (a key, as some
// proxies take it); each query value. A password, a bare user name or a query
// value alone is masked only when it is long enough not to be part of
// ordinary words.
TEST(AiHelpers, MaskTakesEveryKeyOfAnAddressAndNothingElse) {
  const std::string m = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  const std::string host = "@127.0.0.1:11434/v1";
  const struct {
    std::string address;
    std::string text;
    std::string masked;
  } cases[] = {
      {"http://al%40ice:p%40ss%3Aw0rd%21" + host, "Basic YWxAaWNlOnBAc3M6dzByZCE= / YWwlNDBpY2U6cCU0MHNzJTNBdzByZCUyMQ==",
       "Basic " + m + " / " + m},
      {"http://al%40ice:p%40ss%3Aw0rd%21" + host,
       "p%40ss%3aw0rd%21 P%40SS p%40ss%3Aw0Rd%21 al%40ice:p%40ss%3aw0rd%21 p@ss:w0rd!",
       m + " P%40SS p%40ss%3Aw0Rd%21 " + m + " " + m},
      {"http://me:1" + host, "模型 qwen2.5:14b 不可用：HTTP 401", "模型 qwen2.5:14b 不可用：HTTP 401"},
      {"http://me:1" + host, "用户 me:1 / bWU6MQ==", "用户 " + m + " / " + m},
      {"http://me:1234" + host, "port 11234", "port 1" + m},
      {"http://:123" + host, "qwen2.5:1234b", "qwen2.5:1234b"},
      {"http://ai" + host, "not available", "not available"},
      {"http://ai:" + host, "not available YWk6", "not available YWk6"},
      // A key as the user name, with or without the colon, and the Basic value it went as.
      {"https://sk-live-4f2a%2B9" + host, "key sk-live-4f2a+9 (sk-live-4f2a%2b9) Basic c2stbGl2ZS00ZjJhKzk6",
       "key " + m + " (" + m + ") Basic " + m},
      {"https://sk-live-4f2a:" + host, "invalid key sk-live-4f2a / c2stbGl2ZS00ZjJhOg", "invalid key " + m + " / " + m},
      // Every query value, as written and decoded; a short one only beside its name.
      {"https://127.0.0.1/v1?api_key=qk-7%2F3b&v=2&tenant=acme#top",
       "denied qk-7/3b (qk-7%2f3b) for tenant acme, v=2 at v2, api_key=qk-7%2F3b",
       "denied " + m + " (" + m + ") for tenant " + m + ", " + m + " at v2, " + m},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    AiSettings s;
    s.ollamaUrl = c.address;
    EXPECT_EQ(mask_ai_secrets(c.text, s), c.masked);
  }
}

// A path is joined to the address's path, before its query: a key in the
// query goes with every request and the request reaches its route.
TEST(AskAi, TheRequestPathGoesBeforeTheAddressQuery) {
  LocalHttpServer server;
  server.answer("/v1/chat/completions", HttpAnswer{.body = chat_reply("好")});
  server.answer("/o/api/chat", HttpAnswer{.status = 500});
  server.answer("/o/api/generate", HttpAnswer{.body = R"({"response":"在"})"});
  server.answer("/o/api/tags", HttpAnswer{.body = R"({"models":[{"name":"qwen"}]})"});
  AiSettings chat = openai(server);
  chat.baseUrl = base(server) + "/v1/?api_key=qk-1#frag";
  EXPECT_EQ(ask(chat), AiReply("好"));
  AiSettings local = ollama(server);
  local.ollamaUrl = base(server) + "/o?key=qk-2&v=1";
  EXPECT_EQ(ask(local), AiReply("在"));
  EXPECT_EQ(ollama_list_models(local.ollamaUrl).value_or(std::vector<std::string>{}), std::vector<std::string>{"qwen"});
  std::vector<std::string> targets;
  for (const auto& r : server.requests()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/v1/chat/completions?api_key=qk-1", "/o/api/chat?key=qk-2&v=1",
                                               "/o/api/generate?key=qk-2&v=1", "/o/api/tags?key=qk-2&v=1"}));
}

TEST(AiHelpers, JoinClampAndStatus) {
  EXPECT_EQ(join_api_url(" https://h/v1/ ", "chat/completions"), "https://h/v1/chat/completions");
  EXPECT_EQ(join_api_url("https://h///", "//api/tags"), "https://h/api/tags");
  EXPECT_EQ(join_api_url("https://h/v1/?k=a/b#f", "chat/completions"), "https://h/v1/chat/completions?k=a/b#f");
  EXPECT_EQ(join_api_url("https://h#x?y", "api/tags"), "https://h/api/tags#x?y");
  EXPECT_EQ(ai_time_limit(0), 5s);
  EXPECT_EQ(ai_time_limit(20), 20s);
  EXPECT_EQ(ai_time_limit(90), 60s);
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
}

// What a user reads when a request fails: each cause gives a Chinese
// failure text and the sentence shown for it, neither with a library's
// English in it.
TEST(AiWords, EachFailureReadsInChinese) {
  test::AgentSandbox box;
  box.script("plain", "echo hi\n");
  test::AgentSandbox::write_exec(box.bin() / "notexec", "garbage");
  ::chmod((box.bin() / "notexec").c_str(), 0644);
  LocalHttpServer server;
  server.answer("/silent/chat/completions", HttpAnswer{.silent = true});
  server.answer("/stall/chat/completions", HttpAnswer{.body = chat_reply("一半"), .stallAfter = 5});
  server.answer("/cut/chat/completions", HttpAnswer{.body = chat_reply("一半"), .cutAfter = 5});
  server.answer(
      "/moved/chat/completions",
      HttpAnswer{.status = 301, .body = "", .headers = {{"Location", "https://example.com/v1/chat/completions"}}});
  server.answer("/html/chat/completions", HttpAnswer{.body = "<html>hello</html>", .contentType = "text/html"});
  auto at = [&](const char* path) {
    AiSettings a = openai(server);
    a.baseUrl = base(server) + path;
    return a;
  };
  auto agent = [](const std::string& command) {
    AiSettings a;
    a.provider = AiProvider::localAgent;
    a.agentTransport = AgentTransport::cli;
    a.agentCommand = command;
    a.timeoutSec = 5;
    return a;
  };
  AiSettings closed = openai(server);
  closed.baseUrl = "http://127.0.0.1:1/v1";
  struct Case {
    const char* cause;
    AiSettings settings;
    std::string failure;
    std::string shown;
  };
  const Case cases[] = {
      {"nothing listens", closed, "连不上服务：连接被拒绝", "暂时连不上 AI 服务，本地的关怀照常运行。"},
      {"no answer at all", at("/silent"), "请求超时", "AI 这次想得有点久，先把这一步交给本地的小规则。"},
      {"headers, then silence", at("/stall"), "读取响应失败：等待超时",
       "AI 这次想得有点久，先把这一步交给本地的小规则。"},
      {"cut off", at("/cut"), "读取响应失败：回复无法读取", "AI 暂时没有回应，已改用本地文案。"},
      {"a redirect", at("/moved"), "接口地址发生了重定向，请改填它重定向后的最终地址",
       "接口地址发生了重定向，请改填它重定向后的最终地址"},
      {"not JSON", at("/html"), "返回内容不是有效 JSON", "AI 的回复没有读懂，已改用本地文案。"},
      {"agent not installed", agent("no-such-agent"),
       "没有找到本机 Agent「no-such-agent」，请确认它已经安装，或在设置里填写命令的完整路径",
       "没有找到本机 Agent「no-such-agent」，请确认它已经安装，或在设置里填写命令的完整路径"},
      {"agent not executable", agent((box.bin() / "notexec").string()),
       "本机 Agent「" + (box.bin() / "notexec").string() + "」不是可以运行的程序，请检查设置里的命令",
       "本机 Agent「" + (box.bin() / "notexec").string() + "」不是可以运行的程序，请检查设置里的命令"},
      {"agent by a relative path", agent("bin/plain"), "本机 Agent「bin/plain」的命令需要写成以 / 开头的完整路径",
       "本机 Agent「bin/plain」的命令需要写成以 / 开头的完整路径"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cause);
    auto r = ask(c.settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.failure);
    EXPECT_EQ(describe_ai_error(r.error()), c.shown);
    EXPECT_EQ(test::foreign_words(r.error()), "");
    EXPECT_EQ(test::foreign_words(describe_ai_error(r.error())), "");
  }
}

}  // namespace
}  // namespace tide
