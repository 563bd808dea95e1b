// Harness sessions with fake agents, npm and terminals first on PATH and a
// fake update server on 127.0.0.1: detection, installation with its events,
// busy and cancel, the login argv, updates and downloads, and no child left
// behind when the input ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "harness/run_harness.h"
#include "support/agent_sandbox.h"
#include "support/local_http_server.h"
#include "support/sha256.h"

namespace tide {
namespace {

using nlohmann::json;
using test::AgentSandbox;
using test::HttpAnswer;
using test::LocalHttpServer;
using test::sha256_hex;
namespace fs = std::filesystem;

std::vector<json> lines_of(const std::string& out) {
  std::vector<json> v;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) v.push_back(json::parse(line));
  return v;
}

bool is_snapshot_event(const json& line) {
  return line.contains("event") && (line["event"] == "tide://snapshot" || line["event"] == "tide://snapshot-patch");
}

// The session's lines without snapshot events.
std::vector<json> session(const AgentSandbox& box, const std::string& input,
                          const std::vector<std::string>& flags = {}) {
  std::vector<std::string> args{"run", (box.root() / "data").string()};
  args.insert(args.end(), flags.begin(), flags.end());
  auto run = testing::run_harness(args, input);
  EXPECT_EQ(run.exit, 0) << run.out;
  std::vector<json> out;
  for (auto& l : lines_of(run.out))
    if (!is_snapshot_event(l)) out.push_back(std::move(l));
  return out;
}

// A session fed line by line, so a test can wait for a fake to start
// before it sends the next instruction. Output goes to a file.
class LiveSession {
 public:
  LiveSession(const AgentSandbox& box, const std::vector<std::string>& flags = {}) : out_(box.root() / "session.out") {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> store{TIDE_HARNESS_PATH, "run", (box.root() / "data").string()};
    store.insert(store.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, TIDE_HARNESS_PATH, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[0]);
    in_ = fds[1];
  }
  void send(const std::string& line) {
    const std::string l = line + "\n";
    EXPECT_EQ(::write(in_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // Ends the input and gives every line but the snapshot events.
  std::vector<json> finish() {
    ::close(in_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<json> out;
    for (auto& l : lines_of(AgentSandbox::read(out_)))
      if (!is_snapshot_event(l)) out.push_back(std::move(l));
    return out;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
  int in_ = -1;
};

bool wait_for_file(const fs::path& p, int ms = 60000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (fs::exists(p) && fs::file_size(p) > 0) return true;
    ::usleep(10000);
  }
  return false;
}

std::vector<json> events_named(const std::vector<json>& lines, const std::string& name) {
  std::vector<json> out;
  for (const auto& l : lines)
    if (l.contains("event") && l["event"] == name) out.push_back(l["payload"]);
  return out;
}

TEST(HarnessAgents, DetectionOfAPreparedHome) {
  AgentSandbox box;
  box.script("claude", "exit 0\n");
  box.script("node", "echo v22.1.0\n");
  box.script("npm", "exit 0\n");
  fs::create_directories(box.home() / ".dsh");
  LocalHttpServer ollama(200, R"({"models":[{"name":"qwen"}]})");
  auto lines = session(box, R"({"cmd":"ai_detect_local_env","args":{"ollamaUrl":")" + ollama.url("/") + "\"}}\n" +
                                R"({"cmd":"ai_detect_local_env","args":{"ollamaUrl":null}})"
                                "\n");
  ASSERT_EQ(lines.size(), 2u);
  const json& env = lines[0]["reply"];
  EXPECT_EQ(env["ollamaOk"], true);
  EXPECT_EQ(env["models"], json::array({"qwen"}));
  EXPECT_EQ(env["installEnv"]["nodeVersion"], "v22.1.0");
  EXPECT_EQ(env["installEnv"]["npmPath"], (box.bin() / "npm").string());
  EXPECT_EQ(env["agents"][0]["available"], true);
  EXPECT_EQ(env["agents"][0]["path"], (box.bin() / "claude").string());
  EXPECT_EQ(env["agents"][2]["desktopAppFound"], true);
  EXPECT_EQ(env["agents"][2]["desktopAppName"], "DeepSeek Harness 桌面端");
  // No address given: the stored one (the default local server).
  EXPECT_EQ(lines[1]["reply"]["ollamaUrl"], "http://127.0.0.1:11434");
}

TEST(HarnessAgents, InstallEventsBusyCancelAndRefusals) {
  AgentSandbox box;
  // Logs its argv, prints a fetch line, then waits for its cancel.
  box.script("npm", "echo 'npm http fetch GET 200 https://r/x'\n" + AgentSandbox::logging("npm") +
                        "sleep 300 &\necho $! > \"$FAKE_LOG/helper.pid\"\nexec sleep 300\n");
  LiveSession live(box, {"--events"});
  live.send(R"({"start":"ai_install_agent","args":{"agentId":" Gemini "},"tag":"first"})");
  ASSERT_TRUE(wait_for_file(box.log() / "helper.pid"));
  live.send(R"({"cmd":"ai_install_agent","args":{"agentId":"codex"}})");
  live.send(R"({"cmd":"ai_install_agent","args":{"agentId":"kimi"}})");  // busy before any other check
  live.send(R"({"cmd":"ai_install_agent_cancel"})");
  live.send(R"({"drain":true})");
  live.send(R"({"cmd":"ai_install_agent_cancel"})");
  live.send(R"({"cmd":"ai_install_agent","args":{"agentId":"nosuch"}})");
  live.send(R"({"cmd":"ai_install_agent","args":{"agentId":"KIMI"}})");
  const auto lines = live.finish();
  std::vector<json> replies;
  json done;
  for (const auto& l : lines) {
    if (l.contains("reply") || l.contains("error")) replies.push_back(l);
    if (l.contains("done")) done = l["done"];
  }
  ASSERT_EQ(replies.size(), 6u) << json(lines).dump();
  EXPECT_EQ(replies[0]["error"], "已经有一个 Agent 正在安装，等它结束或先取消再试。");
  EXPECT_EQ(replies[1]["error"], "已经有一个 Agent 正在安装，等它结束或先取消再试。");
  EXPECT_EQ(replies[2]["reply"], true);
  EXPECT_EQ(replies[3]["reply"], false);
  EXPECT_EQ(replies[4]["reply"]["error"], "这个 Agent 不在内置安装白名单里，请手动安装或改用官方命令。");
  EXPECT_EQ(replies[4]["reply"]["agentId"], "nosuch");
  EXPECT_EQ(replies[4]["reply"]["packageName"], "");
  EXPECT_EQ(replies[5]["reply"]["error"], "Kimi Code 没有可用的官方 npm 包，请按官方文档手动安装。");
  EXPECT_EQ(replies[5]["reply"]["agentId"], "kimi");
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done["tag"], "first");
  EXPECT_EQ(done["reply"]["ok"], false);
  EXPECT_EQ(done["reply"]["agentId"], "gemini");
  EXPECT_EQ(done["reply"]["command"], "npm install -g @google/gemini-cli");
  EXPECT_EQ(done["reply"]["output"], "已取消安装，未产生改动。");
  EXPECT_EQ(done["reply"]["error"], "已取消安装，未产生改动。");
  EXPECT_TRUE(done["reply"]["env"]["agents"].is_array());
  const auto progress = events_named(lines, "tide://ai-install-progress");
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[0]["stage"], "prepare");
  EXPECT_EQ(progress[1]["logLine"], "npm http fetch GET 200 https://r/x");
  EXPECT_EQ(progress.back()["stage"], "cancelled");
  EXPECT_EQ(progress.back()["percent"], 24);
  EXPECT_EQ(AgentSandbox::read_fields(box.log() / "npm.argv"),
            (std::vector<std::string>{"install", "-g", "@google/gemini-cli", "--loglevel=info", "--no-audit",
                                      "--no-fund", "--registry=https://registry.npmmirror.com"}));
  const pid_t helper = std::stoi(AgentSandbox::read(box.log() / "helper.pid"));
  EXPECT_TRUE(test::process_gone_within(helper, 2000));
}

TEST(HarnessAgents, EndOfInputEndsARunningInstall) {
  AgentSandbox box;
  box.script("npm",
             "sleep 300 &\necho $! > \"$FAKE_LOG/helper.pid\"\necho $$ > \"$FAKE_LOG/npm.pid\"\nexec sleep 300\n");
  LiveSession live(box);
  live.send(R"({"start":"ai_install_agent","args":{"agentId":"codex","useCnMirror":false},"tag":7})");
  ASSERT_TRUE(wait_for_file(box.log() / "npm.pid"));
  const auto lines = live.finish();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["done"]["tag"], 7);
  EXPECT_EQ(lines.back()["done"]["reply"]["ok"], false);
  for (const char* f : {"helper.pid", "npm.pid"})
    EXPECT_TRUE(test::process_gone_within(std::stoi(AgentSandbox::read(box.log() / f)), 2000)) << f;
}

TEST(HarnessAgents, LoginArgv) {
  AgentSandbox box;
  box.script("kimi", "exit 0\n");
  box.script("konsole", "exit 0\n");
  auto lines = session(box,
                       R"({"cmd":"ai_open_agent_login","args":{"agentId":" KIMI "}})"
                       "\n"
                       R"({"cmd":"ai_open_agent_login","args":{"agentId":"claude"}})"
                       "\n"
                       R"({"cmd":"ai_open_agent_login","args":{"agentId":"other"}})"
                       "\n",
                       {"--shell"});
  std::vector<json> shellOps, replies;
  for (const auto& l : lines) {
    if (l.contains("shell") && l["shell"]["op"] == "spawn_process") shellOps.push_back(l["shell"]["argv"]);
    if (l.contains("reply") || l.contains("error")) replies.push_back(l);
  }
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["reply"], "kimi login");
  EXPECT_EQ(replies[1]["reply"], "claude");
  EXPECT_EQ(replies[2]["error"], "这个 Agent 不在内置登录白名单里，请手动在终端启动。");
  ASSERT_EQ(shellOps.size(), 2u);
  EXPECT_EQ(shellOps[0], json::array({(box.bin() / "konsole").string(), "-e", (box.bin() / "kimi").string(), "login"}));
  EXPECT_EQ(shellOps[1], json::array({(box.bin() / "konsole").string(), "-e", "claude"}));
}

// ---- updates ----

struct UpdateSession {
  AgentSandbox box;
  LocalHttpServer server;
  UpdateSession() {
    AgentSandbox::set("TIDEMARK_UPDATE_MANIFEST_URL", server.url("/latest.json"));
    AgentSandbox::set("XDG_CACHE_HOME", (box.root() / "cache").string());
  }
  ~UpdateSession() { ::unsetenv("TIDEMARK_UPDATE_MANIFEST_URL"); }
  fs::path dir() const { return box.root() / "cache/app.tidemark.TideWell/updates"; }
  void manifest(const std::string& version, const std::string& url = "", const std::string& sha = "") {
    std::string platforms;
    if (!url.empty()) platforms = R"(,"platforms":{"linux-x86_64":{"url":")" + url + R"(","sha256":")" + sha + "\"}}";
    server.answer("/latest.json", HttpAnswer{.body = R"({"version":")" + version + "\"" + platforms + "}"});
  }
};

TEST(HarnessUpdates, PeriodicEventsAcrossTicks) {
  UpdateSession s;
  s.manifest("1.0.1");
  // Set-up, 9 ticks (9 s): nothing; the 10th starts the first check; six hours later the next.
  auto lines = session(s.box,
                       R"({"tick":9})"
                       "\n"
                       R"({"drain":true})"
                       "\n"
                       R"({"cmd":"update_peek"})"
                       "\n"
                       R"({"tick":1})"
                       "\n"
                       R"({"drain":true})"
                       "\n"
                       R"({"tick":1,"stepMs":21600000})"
                       "\n"
                       R"({"drain":true})"
                       "\n",
                       {"--events"});
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0]["reply"].is_null());
  auto states = events_named(lines, "tide://update-state");
  ASSERT_EQ(states.size(), 1u) << json(lines).dump();
  EXPECT_EQ(states[0]["status"], "upToDate");
  EXPECT_EQ(s.server.requests().size(), 2u);  // the second cycle asked again, equal: no event
}

TEST(HarnessUpdates, UnconfiguredAnswersAtOnceAndNeverChecksByItself) {
  AgentSandbox box;
  ::unsetenv("TIDEMARK_UPDATE_MANIFEST_URL");
  auto lines = session(box,
                       R"({"tick":1,"stepMs":21600000})"
                       "\n"
                       R"({"drain":true})"
                       "\n"
                       R"({"tick":1,"stepMs":21600000})"
                       "\n"
                       R"({"drain":true})"
                       "\n"
                       R"({"cmd":"update_peek"})"
                       "\n"
                       R"({"cmd":"update_check","args":{"force":true}})"
                       "\n",
                       {"--events"});
  std::vector<json> replies;
  for (const auto& l : lines)
    if (l.contains("reply") || l.contains("error")) replies.push_back(l);
  ASSERT_EQ(replies.size(), 2u) << json(lines).dump();
  EXPECT_TRUE(replies[0]["reply"].is_null());  // the periodic duty did nothing
  EXPECT_EQ(replies[1]["reply"]["status"], "unconfigured");
  EXPECT_TRUE(events_named(lines, "tide://update-state").empty());
}

TEST(HarnessUpdates, DownloadEventsDigestRefusalAndStalledCancel) {
  UpdateSession s;
  const std::string body(64 * 1024, 'p');
  const std::string url = s.server.url("/dl/TideWell-2.0.deb");
  s.server.answer("/dl/TideWell-2.0.deb", HttpAnswer{.body = body, .contentType = "application/octet-stream"});
  s.manifest("2.0", url, sha256_hex(body));
  const std::string bad = sha256_hex("other");
  auto lines = session(s.box,
                       R"({"cmd":"update_check"})"
                       "\n"
                       R"({"cmd":"update_download_and_install","args":{"url":")" +
                           url + R"(","version":"2.0","sha256":")" + bad + "\"}}\n" +
                           R"({"cmd":"update_download_and_install","args":{"url":")" + url +
                           R"(","version":"2.0"}})"
                           "\n",
                       {"--events", "--shell"});
  std::vector<json> replies;
  for (const auto& l : lines)
    if (l.contains("reply") || l.contains("error")) replies.push_back(l);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["reply"]["status"], "available");
  EXPECT_EQ(replies[1]["error"], "安装包信息与最近一次更新检查不符，请重新检查更新");
  EXPECT_EQ(replies[2]["reply"], "TideWell-2.0.deb");
  const auto progress = events_named(lines, "tide://update-progress");
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front()["stage"], "downloading");
  EXPECT_EQ(progress.back()["stage"], "ready");
  EXPECT_EQ(progress.back()["message"], "安装包已校验，保存在 " + s.dir().string() +
                                            "：用软件安装器打开 TideWell-2.0.deb，或在该文件夹的终端里运行 sudo apt "
                                            "install ./TideWell-2.0.deb");
  bool revealed = false;
  for (const auto& l : lines)
    if (l.contains("shell") && l["shell"]["op"] == "reveal_path")
      revealed = l["shell"]["path"] == (s.dir() / "TideWell-2.0.deb").string();
  EXPECT_TRUE(revealed);

  // A stalled body, cancelled while nothing arrives; no file is left.
  UpdateSession stalled;
  stalled.server.answer("/dl/a.deb", HttpAnswer{.body = body, .stallAfter = 100});
  const std::string u2 = stalled.server.url("/dl/a.deb");
  stalled.manifest("2.0", u2, sha256_hex(body));
  LiveSession live(stalled.box, {"--events"});
  live.send(R"({"cmd":"update_check"})");
  live.send(R"({"start":"update_download_and_install","args":{"url":")" + u2 + R"(","version":"2.0"},"tag":"dl"})");
  ASSERT_TRUE(stalled.server.wait_for(2, std::chrono::seconds(60)));
  live.send(R"({"cmd":"update_cancel_download"})");
  live.send(R"({"drain":true})");
  live.send(R"({"cmd":"update_cancel_download"})");
  const auto l2 = live.finish();
  std::vector<json> r2;
  json done;
  for (const auto& l : l2) {
    if (l.contains("reply") || l.contains("error")) r2.push_back(l);
    if (l.contains("done")) done = l["done"];
  }
  ASSERT_EQ(r2.size(), 3u) << json(l2).dump();
  EXPECT_EQ(r2[1]["reply"], true);
  EXPECT_EQ(r2[2]["reply"], false);
  EXPECT_EQ(done["tag"], "dl");
  EXPECT_EQ(done["error"], "已取消下载");
  EXPECT_EQ(events_named(l2, "tide://update-progress").back()["stage"], "cancelled");
  EXPECT_TRUE(!fs::exists(stalled.dir()) || fs::directory_iterator(stalled.dir()) == fs::directory_iterator());
}

TEST(HarnessUpdates, StatusesAndAddressRefusals) {
  UpdateSession s;
  s.server.answer("/latest.json", HttpAnswer{.status = 503});
  auto lines = session(s.box,
                       R"({"cmd":"update_check"})"
                       "\n"
                       R"({"cmd":"update_peek"})"
                       "\n"
                       R"({"cmd":"update_open_download_page","args":{"url":"http://example.com/x"}})"
                       "\n"
                       R"({"cmd":"update_open_download_page","args":{"url":" https://example.com/x "}})"
                       "\n"
                       R"({"cmd":"update_cancel_download"})"
                       "\n",
                       {"--shell"});
  std::vector<json> replies;
  std::vector<json> opened;
  for (const auto& l : lines) {
    if (l.contains("reply") || l.contains("error")) replies.push_back(l);
    if (l.contains("shell") && l["shell"]["op"] == "open_url") opened.push_back(l["shell"]["url"]);
  }
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0]["error"], "更新检查返回异常状态（503）");
  EXPECT_TRUE(replies[1]["reply"].is_null());
  EXPECT_EQ(replies[2]["error"], "更新地址必须使用 HTTPS 协议");
  EXPECT_TRUE(replies[3]["reply"].is_null());
  EXPECT_EQ(replies[4]["reply"], false);
  EXPECT_EQ(opened, std::vector<json>{"https://example.com/x"});
}

// ---- AI requests answered by a local agent ----

// The data folder's document: AI through `command` as a local agent's command line.
void agent_ai_doc(const AgentSandbox& box, const std::string& command, const std::string& args) {
  const auto base = testing::run_harness({"doc", "default", "--time", "1778400000000"});
  json doc = json::parse(base.out);
  doc["onboardingDone"] = true;
  json& ai = doc["settings"]["ai"];
  ai["enabled"] = true;
  ai["provider"] = "localAgent";
  ai["agentTransport"] = "cli";
  ai["agentCommand"] = command;
  ai["agentArgs"] = args;
  ai["timeoutSec"] = 60;
  fs::create_directories(box.root() / "data");
  std::ofstream(box.root() / "data/tide-well.json", std::ios::binary) << doc.dump();
}

TEST(HarnessAgentAi, AnAiCommandReachesAFakeLocalAgent) {
  AgentSandbox box;
  box.script("duz-agent",
             AgentSandbox::logging("agent") +
                 "echo '{\"line\":\"我把小窝收拾好啦\",\"lines\":[\"先把肩膀放下来\",\"喝口温水再说\"]}'\n");
  agent_ai_doc(box, "duz-agent", "--quiet --mode text");
  const auto lines = session(box, R"({"cmd":"ai_test_connection"})"
                                  "\n"
                                  R"({"cmd":"ai_offload_reply","args":{"text":"今天好累，什么都不想做"}})"
                                  "\n");
  ASSERT_EQ(lines.size(), 2u) << json(lines).dump();
  EXPECT_EQ(lines[0]["reply"]["ok"], true) << lines[0].dump();
  EXPECT_EQ(lines[0]["reply"]["provider"], "localAgent");
  EXPECT_EQ(lines[0]["reply"]["preview"], "我把小窝收拾好啦");
  EXPECT_EQ(lines[1]["reply"]["lines"], json::array({"先把肩膀放下来", "喝口温水再说"}));
  // The last run (the offload): the configured arguments, the prompt on standard input, our work folder.
  EXPECT_EQ(AgentSandbox::read_fields(box.log() / "agent.argv"),
            (std::vector<std::string>{"--quiet", "--mode", "text"}));
  EXPECT_NE(AgentSandbox::read(box.log() / "agent.stdin").find("今天好累，什么都不想做"), std::string::npos);
  EXPECT_EQ(AgentSandbox::read(box.log() / "agent.cwd"), box.work_dir().string() + "\n");
}

TEST(HarnessAgentAi, QuittingMidRunLeavesNoChild) {
  AgentSandbox box;
  box.script("slow-agent",
             "sleep 300 &\necho $! > \"$FAKE_LOG/helper.pid\"\necho $$ > \"$FAKE_LOG/agent.pid\"\nexec sleep 300\n");
  agent_ai_doc(box, "slow-agent", "");
  LiveSession live(box);
  live.send(R"({"start":"ai_test_connection","tag":"probe"})");
  ASSERT_TRUE(wait_for_file(box.log() / "agent.pid"));
  live.send(R"({"cmd":"quit_app"})");
  // Gone on quitting, before the input ends (whose end would close the children too).
  for (const char* f : {"helper.pid", "agent.pid"})
    EXPECT_TRUE(test::process_gone_within(std::stoi(AgentSandbox::read(box.log() / f)), 5000)) << f;
  const auto lines = live.finish();
  json done;
  for (const auto& l : lines)
    if (l.contains("done")) done = l["done"];
  ASSERT_TRUE(done.is_object()) << json(lines).dump();
  EXPECT_EQ(done["tag"], "probe");
  EXPECT_EQ(done["reply"]["ok"], false);
  EXPECT_TRUE(done["reply"]["preview"].get<std::string>().empty());
}

}  // namespace
}  // namespace tide
