// The AI companion through tide-harness sessions, against a fake provider on
// 127.0.0.1: what the page's commands answer, what is stored, what each
// provider receives, and that no secret reaches any output.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "harness/run_harness.h"
#include "support/local_http_server.h"
#include "temp_dir.h"

namespace tide {
namespace {

using nlohmann::json;
using test::HttpAnswer;
using test::LocalHttpServer;
using testing::run_harness;
using testing::slurp;
using testing::TempDir;

constexpr int64_t kNow = 1'778'400'000'000;  // 2026-05-10 08:00 UTC
constexpr const char* kKey = "sk-harness-secret-7f3a";
constexpr const char* kToken = "gw-token-secret-91c2";
const std::string kMask = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

std::string chat(const json& content) {
  const std::string text = content.is_string() ? content.get<std::string>() : content.dump();
  return json{{"choices", json::array({json{{"message", json{{"content", text}}}}})}}.dump();
}

// A data folder whose document has AI connected to the fake (OpenAI-compatible
// under /v1 unless the edit says otherwise).
class AiSession {
 public:
  explicit AiSession(const std::function<void(json&)>& edit = {}) {
    const auto base = run_harness({"doc", "default", "--time", std::to_string(kNow)});
    doc_ = json::parse(base.out);
    doc_["onboardingDone"] = true;
    json& ai = doc_["settings"]["ai"];
    ai["enabled"] = true;
    ai["provider"] = "openaiCompatible";
    ai["baseUrl"] = server.url("/v1");
    ai["apiKey"] = kKey;
    ai["model"] = "m-1";
    ai["ollamaUrl"] = server.url("/ollama");
    ai["ollamaModel"] = "qwen";
    ai["agentTransport"] = "http";
    ai["agentEndpoint"] = server.url("/gateway");
    ai["agentToken"] = kToken;
    ai["timeoutSec"] = 5;
    if (edit) edit(doc_);
    std::ofstream(dir.path() / "tide-well.json", std::ios::binary) << doc_.dump();
  }

  // Runs one session; the answers, one per line, parsed.
  std::vector<json> run(const std::vector<json>& instructions, int64_t now = kNow) {
    std::string in = json{{"now", now}}.dump() + "\n";
    for (const auto& i : instructions) in += i.dump() + "\n";
    const auto errFile = dir.path() / "stderr.txt";
    auto r = run_harness({"run", dir.path().string()}, in, errFile.string());
    EXPECT_EQ(r.exit, 0) << r.out;
    out += r.out;
    err += slurp(errFile);
    std::vector<json> answers;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) answers.push_back(json::parse(line));
    return answers;
  }
  json saved() const { return json::parse(slurp(dir.path() / "tide-well.json")); }
  json settings_ai() const { return doc_["settings"]["ai"]; }
  // Every output and standard-error line of the sessions run so far, and the
  // saved document, are free of both secrets (the document keeps them, by
  // design, only in the settings).
  void expect_no_secret_shown() const {
    for (const std::string secret : {kKey, kToken}) {
      EXPECT_EQ(out.find(secret), std::string::npos) << out;
      EXPECT_EQ(err.find(secret), std::string::npos) << err;
      json d = saved();
      d["settings"]["ai"].erase("apiKey");
      d["settings"]["ai"].erase("agentToken");
      EXPECT_EQ(d.dump().find(secret), std::string::npos);
    }
  }

  LocalHttpServer server{404, R"({"error":{"message":"no such route"}})"};
  TempDir dir;
  std::string out, err;

 private:
  json doc_;
};

json cmd(const std::string& name, json args = json::object()) { return json{{"cmd", name}, {"args", std::move(args)}}; }

json ai_of(const json& answer) { return answer.at("reply").at("ai"); }

TEST(HarnessAi, ConnectionTestRecords) {
  AiSession s;
  s.server.answer("/ok/chat/completions", HttpAnswer{.body = chat("你好呀，我刚搬进来～")});
  s.server.answer("/refused/chat/completions",
                  HttpAnswer{.status = 401, .body = std::string(R"({"error":{"message":"bad key )") + kKey + "\"}}"});
  s.server.answer("/slow/chat/completions", HttpAnswer{.silent = true});
  s.server.answer("/garbled/chat/completions", HttpAnswer{.body = "<html>oops</html>", .contentType = "text/html"});
  auto with = [&](const std::function<void(json&)>& edit) {
    json ai = s.settings_ai();
    ai["apiKey"] = kKey;  // typed again: the mask stands for the stored key only at its own address
    edit(ai);
    return cmd("ai_test_connection", {{"settings", ai}});
  };
  const auto a = s.run({
      with([&](json& ai) { ai["baseUrl"] = s.server.url("/ok"); }),
      with([&](json& ai) { ai["baseUrl"] = s.server.url("/refused"); }),
      with([&](json& ai) { ai["baseUrl"] = s.server.url("/missing"); }),
      with([&](json& ai) {
        ai["baseUrl"] = s.server.url("/slow");
        ai["timeoutSec"] = 1;  // clamped to 5 s
      }),
      with([&](json& ai) { ai["baseUrl"] = s.server.url("/garbled"); }),
      with([&](json& ai) { ai["provider"] = "disabled"; }),
      with([&](json& ai) { ai["model"] = " "; }),
      with([&](json& ai) { ai["baseUrl"] = "http://192.0.2.1/v1"; }),
      cmd("ai_test_connection", {{"settings", {{"provider", 7}}}}),
      // The mask with the stored address stands for the stored key; with a new one it is refused, unsent.
      with([&](json& ai) { ai["apiKey"] = kMask; }),
      with([&](json& ai) {
        ai["apiKey"] = kMask;
        ai["baseUrl"] = s.server.url("/ok");
      }),
      with([&](json& ai) {
        ai["apiKey"] = "sk-1\nsk-2";
        ai["baseUrl"] = s.server.url("/ok");
      }),
  });
  ASSERT_EQ(a.size(), 12u) << s.out;
  auto record = [&](std::size_t i) { return a[i].at("reply"); };
  EXPECT_EQ(record(0)["ok"], true);
  EXPECT_EQ(record(0)["preview"], "你好呀，我刚搬进来～");
  EXPECT_EQ(record(0)["error"], nullptr);
  EXPECT_EQ(record(0)["provider"], "openaiCompatible");
  const struct {
    std::size_t at;
    const char* error;
  } failures[] = {
      {1, "密钥没有通过验证，请检查 API Key。"},
      {2, "AI 暂时没有回应，已改用本地文案。"},
      {3, "AI 这次想得有点久，先把这一步交给本地的小规则。"},
      {4, "AI 的回复没有读懂，已改用本地文案。"},
      {5, "先在设置里选择一种接入方式"},
      {6, "接入参数还没填完整"},
      {7, "接口地址需要使用 https://（API Key 只通过 https:// 发送，或发往本机地址）"},
      {9, "AI 暂时没有回应，已改用本地文案。"},  // the stored address answers 404
      {10, "接口地址已更改，请重新填写 API Key"},
      {11, "API Key 里有换行或其他控制字符，请重新粘贴"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.at);
    EXPECT_EQ(record(f.at)["ok"], false);
    EXPECT_EQ(record(f.at)["error"], f.error);
    EXPECT_EQ(record(f.at)["preview"], "");
  }
  // The time-out is bounded by the clamped limit, measured on the steady clock (the HTTP
  // library's own timer may end it a millisecond or so before ours reads 5 s).
  EXPECT_GE(record(3)["latencyMs"].get<int64_t>(), 4900);
  EXPECT_LT(record(3)["latencyMs"].get<int64_t>(), 15000);
  EXPECT_EQ(record(6)["latencyMs"], 0);
  EXPECT_EQ(
      a[8]["error"],
      "invalid args `settings` for command `ai_test_connection`: invalid type: integer `7`, expected string or map");

  // Nothing but the "ok", "refused", "slow" and "garbled" routes, the missing one and
  // the stored address was asked, always with the stored key, and nothing was stored.
  const auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 6u);
  EXPECT_EQ(reqs[5].target, "/v1/chat/completions");
  for (const auto& r : reqs) EXPECT_EQ(r.headers.at("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(s.saved()["ai"]["lastError"], nullptr);
  EXPECT_EQ(s.saved()["settings"]["ai"]["baseUrl"], s.server.url("/v1"));
  s.expect_no_secret_shown();
}

// An error that quotes the login an address gave the server, in any form a
// server may write it (as written, decoded, with its escapes in either case,
// as the Basic value it was sent), a key given as the user name or in the
// query, shows and keeps the mask in its place, as it does for the key: in
// the connection test's reply, the feature's reply, the snapshot, the data
// file and an exported backup. Words that merely hold a short password or a
// short bare user name are left as they are.
TEST(HarnessAi, ALoginQuotedInAnErrorIsMasked) {
  struct Case {
    const char* address;  // the address that carries the login, and so the provider
    const char* login;    // "" for none
    std::string quote;                  // the server's error message
    std::string shown;                  // what every output says, '#' for the mask
    std::vector<std::string> hidden;    // found nowhere but in the stored address
    std::optional<std::string> sent{};  // the Authorization the server received
    std::string query{};                // after the address's path
  };
  // Base64 of al@ice:p@ss:w0rd! (the login as a request sends it) and of the login as written.
  const std::string sentBasic = "YWxAaWNlOnBAc3M6dzByZCE=";
  const std::string writtenBasic = "YWwlNDBpY2U6cCU0MHNzJTNBdzByZCUyMQ==";
  const Case cases[] = {
      {"baseUrl", "alice:Pw%40tide-9",
       "模型 m-1 不可用：用户 alice:Pw@tide-9（alice:Pw%40tide-9）没有权限，密码 Pw@tide-9 已记录",
       "404 Not Found：模型 m-1 不可用：用户 #（#）没有权限，密码 # 已记录", {"Pw"}},
      {"ollamaUrl", "al%40ice:p%40ss%3Aw0rd%21",
       "Ollama 模型 qwen 拒绝了 Authorization: Basic " + sentBasic + "（写法 Basic " + writtenBasic +
           "），用户 al%40ice:p%40ss%3aw0rd%21，密码 p%40ss%3aw0rd%21",
       "500 Internal Server Error：Ollama 模型 qwen 拒绝了 Authorization: Basic #（写法 Basic #），用户 #，密码 #",
       {sentBasic, writtenBasic, "p%40", "p@ss", "w0rd"}, "Basic " + sentBasic},
      {"baseUrl", "me:1", "模型 qwen2.5:14b 不可用：用户 me:1 没有权限",
       "404 Not Found：模型 qwen2.5:14b 不可用：用户 # 没有权限", {"me:1"}},
      {"baseUrl", "ai", "模型 m-1 is not available", "404 Not Found：模型 m-1 is not available", {}},
      {"ollamaUrl", "sk-live-7Qp2x9", "Ollama 模型 qwen 拒绝了用户 sk-live-7Qp2x9（Basic c2stbGl2ZS03UXAyeDk6）",
       "500 Internal Server Error：Ollama 模型 qwen 拒绝了用户 #（Basic #）", {"sk-live", "c2stbGl2ZS03UXAyeDk6"},
       "Basic c2stbGl2ZS03UXAyeDk6"},
      // The page and a backup see the address as configured, query included.
      {"baseUrl", "", "模型 m-1 不可用：qk-live-55aa（api_key=qk-live-55aa）没有权限",
       "404 Not Found：模型 m-1 不可用：#（#）没有权限", {}, std::nullopt, "?api_key=qk-live-55aa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login + c.query);
    const bool ollama = c.address == std::string("ollamaUrl");
    AiSession s([&](json& doc) {
      json& ai = doc["settings"]["ai"];
      ai["provider"] = ollama ? "ollama" : "openaiCompatible";
      std::string& address = ai[c.address].get_ref<std::string&>();
      if (*c.login) address.insert(std::string("http://").size(), c.login + std::string("@"));
      address += c.query;
    });
    for (const char* route : {"/v1/chat/completions", "/ollama/api/chat", "/ollama/api/generate"})
      s.server.answer(route, HttpAnswer{.status = ollama ? 500 : 404,
                                        .body = ollama ? json{{"error", c.quote}}.dump()
                                                       : json{{"error", {{"message", c.quote}}}}.dump()});
    const auto backup = s.dir.path() / "backup.json";
    const auto a = s.run({cmd("ai_test_connection", {{"settings", s.settings_ai()}}), cmd("ai_memory_refresh"),
                          cmd("get_snapshot"), json{{"dialog", backup.string()}}, cmd("export_data")});
    ASSERT_EQ(a.size(), 4u) << s.out;
    std::string shown = c.shown;
    for (std::size_t at = shown.find('#'); at != std::string::npos; at = shown.find('#', at + kMask.size()))
      shown.replace(at, 1, kMask);
    EXPECT_EQ(a[0]["reply"]["error"], shown);
    EXPECT_EQ(a[1]["error"], shown);
    EXPECT_EQ(a[2]["reply"]["ai"]["lastError"], shown);
    json saved = s.saved();
    EXPECT_EQ(saved["ai"]["lastError"], shown);
    const std::string exported = slurp(backup);
    EXPECT_EQ(json::parse(exported)["data"]["ai"]["lastError"], shown);
    // The login went to the server the way the quote has it.
    for (const auto& r : s.server.requests()) {
      if (!r.target.starts_with(ollama ? "/ollama/api/" : "/v1/")) continue;
      EXPECT_EQ(r.headers.count("authorization") ? r.headers.at("authorization") : "",
                c.sent.value_or(std::string("Bearer ") + kKey))
          << r.target;
    }
    if (!c.query.empty()) {
      EXPECT_TRUE(std::ranges::any_of(s.server.requests(),
                                      [&](const auto& r) { return r.target == "/v1/chat/completions" + c.query; }));
    }
    // The login stays in the address it was stored with, and nowhere else.
    EXPECT_EQ(saved["settings"]["ai"][c.address], s.settings_ai()[c.address]);
    saved["settings"]["ai"].erase(c.address);
    for (const std::string& hidden : c.hidden)
      for (const std::string& text : {s.out, s.err, saved.dump(), exported})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << " in " << text;
    s.expect_no_secret_shown();
  }
}

TEST(HarnessAi, SavingAMaskedSecretForANewAddressIsRefused) {
  AiSession s;
  json settings = s.saved()["settings"];
  settings["ai"]["apiKey"] = kMask;
  settings["ai"]["agentToken"] = kMask;
  auto with = [&](const std::function<void(json&)>& edit) {
    json next = settings;
    edit(next["ai"]);
    return cmd("save_settings", {{"settings", next}});
  };
  const auto a = s.run({
      with([&](json& ai) { ai["baseUrl"] = s.server.url("/elsewhere"); }),
      with([&](json& ai) { ai["agentEndpoint"] = s.server.url("/other-gateway"); }),
      with([&](json& ai) { ai["agentToken"] = "gw\rtoken"; }),
      with([&](json& ai) { ai["model"] = "m-2"; }),  // same addresses: the stored secrets stay
  });
  ASSERT_EQ(a.size(), 4u) << s.out;
  EXPECT_EQ(a[0]["reply"], json::parse(R"([{"path":"ai.apiKey","message":"接口地址已更改，请重新填写 API Key"}])"));
  EXPECT_EQ(a[1]["reply"],
            json::parse(R"([{"path":"ai.agentToken","message":"本机 Agent 网关地址已更改，请重新填写网关令牌"}])"));
  EXPECT_EQ(a[2]["reply"],
            json::parse(R"([{"path":"ai.agentToken","message":"网关令牌里有换行或其他控制字符，请重新粘贴"}])"));
  EXPECT_EQ(a[3]["reply"], json::array());
  const json ai = s.saved()["settings"]["ai"];
  EXPECT_EQ(ai["model"], "m-2");
  EXPECT_EQ(ai["baseUrl"], s.server.url("/v1"));
  EXPECT_EQ(ai["apiKey"], kKey);
  EXPECT_EQ(ai["agentToken"], kToken);
  EXPECT_TRUE(s.server.requests().empty());
}

TEST(HarnessAi, EachProviderReceivesItsRequest) {
  AiSession s;
  s.server.answer("/v1/chat/completions", HttpAnswer{.body = chat("嗨")});
  s.server.answer("/ollama/api/tags",
                  HttpAnswer{.body = R"({"models":[{"name":"qwen"},{"name":"llama3"},{"name":"qwen"}]})"});
  s.server.answer("/ollama/api/chat", HttpAnswer{.status = 500, .body = R"({"error":"busy"})"});
  s.server.answer("/ollama/api/generate", HttpAnswer{.body = R"({"response":"你好，我是本机的"})"});
  s.server.answer("/gateway", HttpAnswer{.body = R"({"output":"网关在"})"});
  json ollama = s.settings_ai();
  ollama["provider"] = "ollama";
  ollama["apiKey"] = kMask;
  json agent = s.settings_ai();
  agent["provider"] = "localAgent";
  agent["apiKey"] = kMask;
  agent["agentToken"] = kMask;
  const auto a = s.run({cmd("ai_test_connection"), cmd("ai_test_connection", {{"settings", ollama}}),
                        cmd("ai_test_connection", {{"settings", agent}})});
  ASSERT_EQ(a.size(), 3u) << s.out;
  EXPECT_EQ(a[0]["reply"]["preview"], "嗨");
  EXPECT_EQ(a[1]["reply"]["preview"], "你好，我是本机的");  // chat failed: generate, with a fresh limit
  EXPECT_EQ(a[1]["reply"]["models"], json::array({"llama3", "qwen"}));
  EXPECT_EQ(a[2]["reply"]["preview"], "网关在");

  auto reqs = s.server.requests();
  ASSERT_EQ(reqs.size(), 5u);
  // The model list is asked beside the Ollama test: put the three Ollama requests in a fixed order.
  auto rank = [](const auto& r) { return r.target.ends_with("/tags") ? 0 : r.target.ends_with("/chat") ? 1 : 2; };
  std::stable_sort(reqs.begin() + 1, reqs.begin() + 4, [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  for (const auto& r : reqs) EXPECT_EQ(r.headers.at("user-agent"), "tide-well/1.0 (desktop self-care companion)");
  const std::string user =
      "这是第一次连线测试。请用一句 25 字以内的话，像duz刚搬进房间那样，向「我的伙伴」轻轻打个招呼。只输出这句话。";

  // OpenAI-compatible: the key as a bearer token, sorted compact JSON.
  EXPECT_EQ(reqs[0].method + " " + reqs[0].target, "POST /v1/chat/completions");
  EXPECT_EQ(reqs[0].headers.at("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(reqs[0].headers.at("content-type"), "application/json");
  const json openai = json::parse(reqs[0].body);
  EXPECT_EQ(reqs[0].body, openai.dump());
  EXPECT_TRUE(reqs[0].body.ends_with(R"(],"model":"m-1","stream":false,"temperature":0.7})")) << reqs[0].body;
  EXPECT_EQ(openai["messages"][0]["role"], "system");
  EXPECT_EQ(openai["messages"][1], json({{"content", user}, {"role", "user"}}));

  // Ollama: the model list, then chat, then generate with both prompts in one; no key.
  EXPECT_EQ(reqs[1].method + " " + reqs[1].target, "GET /ollama/api/tags");
  EXPECT_EQ(reqs[2].target, "/ollama/api/chat");
  EXPECT_TRUE(reqs[2].body.ends_with(R"(],"model":"qwen","options":{"temperature":0.7},"stream":false})"))
      << reqs[2].body;
  EXPECT_EQ(reqs[3].target, "/ollama/api/generate");
  const json generate = json::parse(reqs[3].body);
  EXPECT_EQ(generate["prompt"], openai["messages"][0]["content"].get<std::string>() + "\n\n" + user);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(reqs[i].headers.count("authorization"), 0u);

  // The agent gateway: the stored token, the task and the context beside both prompts.
  EXPECT_EQ(reqs[4].method + " " + reqs[4].target, "POST /gateway");
  EXPECT_EQ(reqs[4].headers.at("authorization"), std::string("Bearer ") + kToken);
  const json gateway = json::parse(reqs[4].body);
  EXPECT_EQ(gateway["task"], "connection");
  EXPECT_EQ(gateway["context"], json::object());
  EXPECT_EQ(gateway["userPrompt"], user);
  s.expect_no_secret_shown();
}

// An Ollama that never answers: the model list, the chat and the generate
// fallback together keep to the one time limit (5 s here), not three.
TEST(HarnessAi, ASilentOllamaTestTakesOneTimeLimit) {
  AiSession s([](json& doc) {
    doc["settings"]["ai"]["provider"] = "ollama";
    doc["settings"]["ai"]["timeoutSec"] = 5;
  });
  for (const char* route : {"/ollama/api/tags", "/ollama/api/chat", "/ollama/api/generate"})
    s.server.answer(route, HttpAnswer{.silent = true});
  const auto a = s.run({cmd("ai_test_connection")});
  ASSERT_EQ(a.size(), 1u) << s.out;
  EXPECT_EQ(a[0]["reply"]["ok"], false);
  EXPECT_EQ(a[0]["reply"]["error"], "AI 这次想得有点久，先把这一步交给本地的小规则。");
  EXPECT_LT(a[0]["reply"]["latencyMs"].get<int64_t>(), 2 * 5000) << "more than one time limit";
}

TEST(HarnessAi, MemoryCardsAndSuggestions) {
  AiSession s;
  s.server.answer("/v1/chat/completions",
                  HttpAnswer{.body = chat(json{{"memories", {{{"category", "rhythm"}, {"text", "午后容易忘记喝水"}}}},
                                               {"suggestions",
                                                {{{"actionKind", "offwork"},
                                                  {"patch", {{"offworkHour", 19}}},
                                                  {"title", "早点收工"},
                                                  {"reason", "最近收工偏晚"}}}}})});
  auto a = s.run({cmd("ai_memory_upsert", {{"category", "preference"}, {"text", "喜欢安静的提醒"}}),
                  cmd("ai_memory_upsert", {{"category", "preference"}, {"text", "  "}}),
                  cmd("ai_memory_delete", {{"id", "nope"}}), cmd("ai_memory_refresh")});
  ASSERT_EQ(a.size(), 4u) << s.out;
  EXPECT_EQ(ai_of(a[0])["memories"].size(), 1u);
  EXPECT_EQ(a[1]["error"], "写一句话再保存吧");
  EXPECT_EQ(a[2]["error"], "找不到这张记忆卡");
  const json after = ai_of(a[3]);
  ASSERT_EQ(after["memories"].size(), 2u);  // the user's card stays beside the AI's
  EXPECT_EQ(after["memories"][1]["id"], "mem_ai_" + std::to_string(kNow) + "_0");
  EXPECT_EQ(after["lastMemoryRefreshAt"], kNow);
  ASSERT_EQ(after["suggestions"].size(), 1u);
  const std::string sug = after["suggestions"][0]["id"];

  // The suggestion taken (once), the AI refusing the key later: the error is
  // stored, the cards stay; a switch turned off refuses before any request.
  s.server.answer("/v1/chat/completions", HttpAnswer{.status = 401, .body = R"({"error":"no"})"});
  a = s.run({cmd("ai_suggestion_apply", {{"id", sug}}), cmd("ai_suggestion_apply", {{"id", sug}}),
             cmd("ai_suggestion_dismiss", {{"id", sug}}), cmd("ai_suggestion_dismiss", {{"id", "nope"}}),
             cmd("ai_memory_refresh")});
  ASSERT_EQ(a.size(), 5u) << s.out;
  EXPECT_EQ(a[0]["reply"]["settings"]["work"]["offworkHour"], 19);
  EXPECT_EQ(a[1]["error"], "这条建议已经处理过了");
  EXPECT_EQ(a[2]["error"], "这条建议已经采纳过了");
  EXPECT_EQ(a[3]["error"], "找不到这条建议");
  EXPECT_EQ(a[4]["error"], "密钥没有通过验证，请检查 API Key。");
  json d = s.saved();
  EXPECT_EQ(d["ai"]["lastError"], "密钥没有通过验证，请检查 API Key。");
  EXPECT_EQ(d["ai"]["memories"].size(), 2u);
  EXPECT_EQ(d["settings"]["work"]["offworkHour"], 19);
  s.expect_no_secret_shown();

  AiSession off([](json& doc) { doc["settings"]["ai"]["features"]["memoryProfile"] = false; });
  EXPECT_EQ(off.run({cmd("ai_memory_refresh")}).at(0)["error"], "记忆画像开关还没打开");
  AiSession none([](json& doc) { doc["settings"]["ai"]["enabled"] = false; });
  EXPECT_EQ(none.run({cmd("ai_memory_refresh")}).at(0)["error"], "先在设置里连上 AI，再来提炼记忆");
  EXPECT_TRUE(off.server.requests().empty());
  EXPECT_TRUE(none.server.requests().empty());
}

TEST(HarnessAi, QuickCaptureAndOffloadWithAiOffOnAndUnreachable) {
  const std::vector<json> asks{cmd("ai_quick_capture_parse", {{"text", "刚喝了一大杯水"}}),
                               cmd("ai_offload_reply", {{"text", "今天好累"}})};
  const json localCapture = {{"careTypes", {"water"}},
                             {"goals", json::array()},
                             {"mood", nullptr},
                             {"otterReply", "收到，先想一想再记录。"},
                             {"reflectionText", nullptr},
                             {"suggestRestMin", nullptr},
                             {"waterMl", 250}};
  const json localLines = {"听起来这会儿心里挤了太多东西，先不用理清。", "把这一句放下，剩下的交给两分钟呼吸就好。"};

  AiSession on;
  on.server.answer(
      "/v1/chat/completions",
      HttpAnswer{.body =
                     chat(json{{"careTypes", {"water"}}, {"waterMl", 300}, {"mood", "ok"}, {"otterReply", "记下啦"}})});
  auto a = on.run({asks[0]});
  on.server.answer("/v1/chat/completions",
                   HttpAnswer{.body = chat(json{{"lines", {"先把累放在这里。", "慢慢呼吸一下。"}}})});
  a.push_back(on.run({asks[1]}).at(0));
  EXPECT_EQ(a[0]["reply"]["waterMl"], 300);
  EXPECT_EQ(a[0]["reply"]["mood"], "ok");  // every one of the four moods is kept, "ok" too
  EXPECT_EQ(a[0]["reply"]["otterReply"], "记下啦");
  EXPECT_EQ(a[1]["reply"]["lines"], json({"先把累放在这里。", "慢慢呼吸一下。"}));
  EXPECT_EQ(on.server.requests().size(), 2u);

  AiSession off([](json& d) { d["settings"]["ai"]["enabled"] = false; });
  a = off.run(asks);
  EXPECT_EQ(a[0]["reply"], localCapture);
  EXPECT_EQ(a[1]["reply"]["lines"], localLines);
  EXPECT_TRUE(off.server.requests().empty());

  AiSession gone([](json& d) { d["settings"]["ai"]["baseUrl"] = "http://127.0.0.1:1/v1"; });
  a = gone.run(asks);
  EXPECT_EQ(a[0]["reply"], localCapture);
  EXPECT_EQ(a[1]["reply"]["lines"], localLines);
  EXPECT_EQ(gone.saved()["ai"]["lastError"], nullptr);  // these two never store a failure
  for (auto* s : {&on, &off, &gone}) s->expect_no_secret_shown();
}

TEST(HarnessAi, AmbientLinesAndReceiptInsightStoreOrKeepTheOldOnes) {
  AiSession s;
  s.server.answer("/v1/chat/completions", HttpAnswer{.body = chat(json{{"waterLines", {"喝口水吧"}},
                                                                       {"eyesLines", {"看看远处"}},
                                                                       {"movementLines", {"起来走走"}}})});
  auto a = s.run({cmd("ai_refresh_ambient", {{"weather", "晴"}})});
  const json pack = ai_of(a.at(0))["ambientCache"];
  EXPECT_EQ(pack["date"], "2026-05-10");
  EXPECT_EQ(pack["waterLines"], json({"喝口水吧"}));
  EXPECT_NE(
      json::parse(s.server.requests().back().body)["messages"][1]["content"].get<std::string>().find("天气「晴」"),
      std::string::npos);

  s.server.answer("/v1/chat/completions",
                  HttpAnswer{.body = chat(json{{"lines", {"今天喝了水，也看了远处。", "收工时把肩膀放松。"}}})});
  a = s.run({cmd("ai_enhance_receipt", {{"kind", "offwork"}})});
  EXPECT_EQ(ai_of(a.at(0))["lastError"], nullptr);
  json d = s.saved();
  EXPECT_EQ(d["ai"]["receiptInsights"]["offwork:2026-05-10"], json({"今天喝了水，也看了远处。", "收工时把肩膀放松。"}));

  // Failures: the sentence stored as the last error, the old lines kept.
  s.server.answer("/v1/chat/completions", HttpAnswer{.body = chat(json{{"waterLines", {"只有水"}}})});
  a = s.run({cmd("ai_refresh_ambient"), cmd("ai_enhance_receipt", {{"kind", "offwork"}})});
  EXPECT_EQ(a.at(0)["error"], "AI 暂时没有回应，已改用本地文案。");
  EXPECT_EQ(a.at(1)["error"], "AI 暂时没有回应，已改用本地文案。");
  d = s.saved();
  EXPECT_EQ(d["ai"]["lastError"], "AI 暂时没有回应，已改用本地文案。");
  EXPECT_EQ(d["ai"]["ambientCache"], pack);
  EXPECT_EQ(d["ai"]["receiptInsights"].size(), 1u);
  s.expect_no_secret_shown();

  AiSession off([](json& doc) {
    doc["settings"]["ai"]["features"]["ambientCopy"] = false;
    doc["settings"]["ai"]["features"]["receiptInsights"] = false;
  });
  a = off.run({cmd("ai_refresh_ambient"), cmd("ai_enhance_receipt", {{"kind", "offwork"}})});
  EXPECT_EQ(a.at(0)["error"], "语境台词开关还没打开");
  EXPECT_EQ(a.at(1)["error"], "小票洞察开关还没打开");
  AiSession none([](json& doc) { doc["settings"]["ai"]["enabled"] = false; });
  a = none.run({cmd("ai_refresh_ambient"), cmd("ai_enhance_receipt", {{"kind", "offwork"}}),
                cmd("ai_enhance_receipt", {{"kind", "yesterday"}})});
  EXPECT_EQ(a.at(0)["error"], "AI 还没连接，先保留本地台词");
  EXPECT_EQ(a.at(1)["error"], "AI 还没连接，继续用本地小票就好");
  EXPECT_EQ(a.at(2)["error"], "昨天还没有可提炼的记录");
  EXPECT_TRUE(off.server.requests().empty());
  EXPECT_TRUE(none.server.requests().empty());
}

TEST(HarnessAi, TheTicksStartTheBackgroundJob) {
  // A fake that never answers: the ticks and the snapshot go on while the job
  // waits; its failure stores nothing, not even the last error.
  AiSession s;
  s.server.answer_all(HttpAnswer{.silent = true});
  const json busy = json{{"probe", {{"idleMs", 0}}}};
  const json quarterHour = json{{"tick", 15}, {"stepMs", 60000}};
  auto a = s.run({busy, quarterHour, cmd("get_snapshot"), json{{"drain", true}}});
  ASSERT_EQ(a.size(), 1u) << s.out;
  EXPECT_EQ(ai_of(a[0])["ambientCache"], nullptr);
  ASSERT_EQ(s.server.requests().size(), 1u);
  EXPECT_EQ(s.saved()["ai"]["lastError"], nullptr);

  // The ambient lines are due (none for today): a quarter of an hour after the
  // start the tick asks for them and stores them under the logical day.
  s.server.answer_all(HttpAnswer{
      .body = chat(json{{"waterLines", {"喝口水吧"}}, {"eyesLines", {"看看远处"}}, {"movementLines", {"起来走走"}}})});
  a = s.run({busy, json{{"tick", 14}, {"stepMs", 60000}}, json{{"drain", true}}});
  EXPECT_EQ(s.server.requests().size(), 1u);  // not yet
  a = s.run({busy, quarterHour, json{{"drain", true}}});
  ASSERT_EQ(s.server.requests().size(), 2u);
  const json sent = json::parse(s.server.requests().back().body);
  EXPECT_NE(sent["messages"][1]["content"].get<std::string>().find("waterLines"), std::string::npos);
  const json stored = s.saved()["ai"]["ambientCache"];
  EXPECT_EQ(stored["date"], "2026-05-10");
  EXPECT_EQ(stored["generatedAt"], kNow + 15 * 60000);
  s.expect_no_secret_shown();

  // With the context signals off the ticks never ask.
  AiSession quiet([](json& d) { d["settings"]["privacy"]["contextSignalsEnabled"] = false; });
  quiet.run({busy, json{{"tick", 40}, {"stepMs", 60000}}, json{{"drain", true}}});
  EXPECT_TRUE(quiet.server.requests().empty());
}

// At the desk at night with no lines for the day: the tick's background job
// reaches the AI and the lines are stored under the logical day.
TEST(HarnessAi, TheTickAsksForTheDaysLinesAtNight) {
  const struct {
    int64_t now;
    const char* day;
  } nights[] = {
      {kNow + 14 * 3'600'000, "2026-05-10"},  // 22:00
      {kNow + 19 * 3'600'000, "2026-05-11"},  // 03:00
  };
  for (const auto& n : nights) {
    SCOPED_TRACE(n.now);
    AiSession s;
    s.server.answer_all(HttpAnswer{
        .body =
            chat(json{{"waterLines", {"喝口水吧"}}, {"eyesLines", {"看看远处"}}, {"movementLines", {"起来走走"}}})});
    s.run({json{{"probe", {{"idleMs", 0}}}}, json{{"tick", 16}, {"stepMs", 60000}}, json{{"drain", true}}}, n.now);
    ASSERT_EQ(s.server.requests().size(), 1u) << s.out;
    const json stored = s.saved()["ai"]["ambientCache"];
    EXPECT_EQ(stored["date"], n.day) << stored.dump();
  }
}

}  // namespace
}  // namespace tide
