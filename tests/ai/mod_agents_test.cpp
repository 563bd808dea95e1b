// Detection of the local AI environment, the npm installation with its
// events, and the login terminal plan, on a sandboxed machine with fake
// node, npm, agents and terminals.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "ai/mod_agents.h"
#include "core/text.h"
#include "support/agent_sandbox.h"
#include "support/local_http_server.h"

namespace tide {
namespace {

using test::AgentSandbox;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The sandbox's machine without the system's own program folders, so what
// this computer has installed does not show.
AgentEnvironment bare_machine(const AgentSandbox& box) {
  AgentEnvironment env = AgentEnvironment::from_process();
  env.fixedDirs.clear();
  env.systemExtraDirs.clear();
  env.path = box.bin().string();
  return env;
}

TEST(InstallLines, ClassifyTable) {
  InstallState s;
  s.stage = "prepare";
  s.percent = 8;
  const auto t = Clock::now();
  s.started = t;
  struct Step {
    std::string line;
    std::optional<std::string> stage;  // none: no event
    unsigned percent = 0;
    std::string status;
  };
  const Step steps[] = {
      {"npm http fetch GET 200 https://r/x 12ms", "downloading", 24, "正在下载依赖包（已获取 1 项）…"},
      {"\x1b[33mnpm WARN deprecated foo\x1b[0m", "downloading", 24, "正在下载依赖包（已获取 1 项）…"},
      {"  \x1b[0m \x1b[32m  ", std::nullopt, 0, ""},
      {"IdealTree: timing", "downloading", 30, "正在下载依赖包（已获取 2 项）…"},
      {"added 3 packages in 2s", "installing", 76, "正在写入全局命令与依赖…"},
      {"reify: done", "installing", 80, "正在写入全局命令与依赖…"},
      {"npm http fetch GET 200 again", "downloading", 36, "正在下载依赖包（已获取 3 项）…"},  // may go back
      {"changed 1", "installing", 84, "正在写入全局命令与依赖…"},
      {"up to date", "installing", 88, "正在写入全局命令与依赖…"},
      {"added 9", "installing", 88, "正在写入全局命令与依赖…"},
  };
  for (const auto& step : steps) {
    auto ev = classify_npm_log_line(s, step.line, t + std::chrono::seconds(2));
    ASSERT_EQ(ev.has_value(), step.stage.has_value()) << step.line;
    if (!ev) continue;
    EXPECT_EQ(ev->stage, *step.stage) << step.line;
    EXPECT_EQ(ev->percent, step.percent) << step.line;
    EXPECT_EQ(ev->statusText, step.status) << step.line;
    EXPECT_EQ(ev->elapsedSec, 2u);
    EXPECT_EQ(ev->logLine, std::string(trim_unicode(strip_ansi(step.line))));
  }
  EXPECT_EQ(s.log.size(), 9u);
  for (int i = 0; i < 10; ++i) classify_npm_log_line(s, "GET x", t);
  EXPECT_EQ(s.percent, 66);
  for (int i = 0; i < 500; ++i) classify_npm_log_line(s, "line " + std::to_string(i), t);
  EXPECT_EQ(s.log.size(), 400u);
  EXPECT_EQ(s.log.front(), "line 100");
}

TEST(InstallLines, OutputTail) {
  std::deque<std::string> log;
  for (int i = 1; i <= 10; ++i) log.push_back("line " + std::to_string(i));
  log.push_back("   ");
  EXPECT_EQ(install_output_tail(log), "line 5\nline 6\nline 7\nline 8\nline 9\nline 10");
  EXPECT_EQ(install_output_tail({}), "");
  const std::string wide(700, 'x');
  EXPECT_EQ(install_output_tail({wide}), std::string(600, 'x') + "…");
  EXPECT_EQ(install_output_tail({std::string(300, 'y'), "中文" + std::string(400, 'z')}),
            std::string(300, 'y') + "\n中文" + std::string(297, 'z') + "…");
}

struct Recorder {
  std::mutex mutex;
  std::vector<InstallProgress> events;
  std::function<void(const InstallProgress&)> fn() {
    return [this](const InstallProgress& p) {
      std::lock_guard lock(mutex);
      events.push_back(p);
    };
  }
  std::vector<std::string> stages() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.stage + (e.logLine ? ":" + *e.logLine : ""));
    return out;
  }
};

TEST(InstallAgent, SuccessWithMirrorAndEvents) {
  AgentSandbox box;
  box.script("npm", AgentSandbox::logging("npm") +
                        "echo 'npm http fetch GET 200 https://r/a'\n"
                        "printf 'npm WARN old\\r\\n' >&2\n"
                        "echo 'added 1 package in 1s'\n");
  std::atomic<bool> cancel{false};
  Recorder rec;
  const InstallOutcome r = install_agent(" Claude ", true, cancel, rec.fn(), bare_machine(box));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.agentId, "claude");
  EXPECT_EQ(r.packageName, "@anthropic-ai/claude-code");
  EXPECT_EQ(r.command, "npm install -g @anthropic-ai/claude-code");
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(AgentSandbox::read_fields(box.log() / "npm.argv"),
            (std::vector<std::string>{"install", "-g", "@anthropic-ai/claude-code", "--loglevel=info", "--no-audit",
                                      "--no-fund", "--registry=https://registry.npmmirror.com"}));
  EXPECT_EQ(AgentSandbox::read(box.log() / "npm.cwd"), box.work_dir().string() + "\n");
  auto stages = rec.stages();
  ASSERT_GE(stages.size(), 5u);
  EXPECT_EQ(stages.front(), "prepare");
  EXPECT_EQ(stages.back(), "verifying");
  // The two streams' lines may interleave; each is an event.
  std::vector<std::string> lines;
  for (const auto& e : rec.events)
    if (e.logLine) lines.push_back(*e.logLine);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"added 1 package in 1s", "npm WARN old", "npm http fetch GET 200 https://r/a"}));
  EXPECT_EQ(rec.events.size(), 5u);
  EXPECT_EQ(rec.events.back().percent, 94u);
  EXPECT_NE(r.output.find("added 1 package in 1s"), std::string::npos);

  Recorder plain;
  ASSERT_TRUE(install_agent("codex", false, cancel, plain.fn(), bare_machine(box)).ok);
  const auto argv = AgentSandbox::read_fields(box.log() / "npm.argv");
  EXPECT_EQ(argv.back(), "--no-fund");  // no mirror
}

TEST(InstallAgent, EarlyRefusalsSendNothing) {
  AgentSandbox box;
  std::atomic<bool> cancel{false};
  struct Case {
    std::string id;
    std::string error;
    bool withNpm;
  };
  const Case cases[] = {
      {"nosuch", "这个 Agent 不在内置安装白名单里，请手动安装或改用官方命令。", true},
      {"KIMI", "Kimi Code 没有可用的官方 npm 包，请按官方文档手动安装。", true},
      {"goose", "Goose 没有可用的官方 npm 包，请按官方文档手动安装。", true},
      {"gemini", "本机尚未检测到 Node.js / npm。安装 Node.js 20+ 后再回来，就能一键补装。", false},
  };
  for (const auto& c : cases) {
    if (c.withNpm)
      box.script("npm", "echo should-not-run > \"$FAKE_LOG/ran\"\n");
    else
      fs::remove(box.bin() / "npm");
    Recorder rec;
    const InstallOutcome r = install_agent(c.id, true, cancel, rec.fn(), bare_machine(box));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error) << c.id;
    EXPECT_EQ(r.output, "");
    EXPECT_TRUE(rec.events.empty()) << c.id;
  }
  EXPECT_FALSE(fs::exists(box.log() / "ran"));
}

TEST(InstallAgent, FailedExitKeepsTheTail) {
  AgentSandbox box;
  box.script("npm", "for i in 1 2 3 4 5 6 7 8 9 10; do echo \"npm ERR! line $i\"; done\nexit 243\n");
  std::atomic<bool> cancel{false};
  Recorder rec;
  const InstallOutcome r = install_agent("gemini", true, cancel, rec.fn(), bare_machine(box));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "安装没有完成，可以复制命令到终端里再试一次。");
  EXPECT_EQ(r.output,
            "npm ERR! line 5\nnpm ERR! line 6\nnpm ERR! line 7\nnpm ERR! line 8\nnpm ERR! line 9\nnpm ERR! line 10");
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.back().stage, "error");
  EXPECT_EQ(rec.events.back().statusText, "安装没有完成，可复制命令到终端重试");
  EXPECT_EQ(rec.events.back().percent, 8u);  // unchanged
  EXPECT_EQ(rec.events.size(), 12u);         // prepare, ten lines, error
}

TEST(InstallAgent, PermissionDeniedSaysSoAndGivesTheCommand) {
  AgentSandbox box;
  box.script("npm",
             "echo 'npm ERR! code EACCES' >&2\n"
             "echo 'npm ERR! Error: EACCES: permission denied, mkdir /usr/local/lib/node_modules/@google' >&2\n"
             "exit 243\n");
  std::atomic<bool> cancel{false};
  Recorder rec;
  const InstallOutcome r = install_agent("gemini", true, cancel, rec.fn(), bare_machine(box));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.command, "sudo npm install -g @google/gemini-cli");
  EXPECT_EQ(r.error,
            "没有权限写入 npm 的全局安装目录（EACCES）。请在终端里运行 sudo npm install -g @google/gemini-cli，"
            "按提示输入密码后完成安装。");
  EXPECT_NE(r.output.find("npm ERR! code EACCES"), std::string::npos);
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.back().stage, "error");
  EXPECT_EQ(rec.events.back().statusText, "没有写入权限，可复制命令到终端用 sudo 安装");
}

TEST(InstallAgent, CancelKillsTheGroupAndHeartbeatsFlow) {
  AgentSandbox box;
  box.script("npm", "echo 'GET one'\nsleep 300 &\necho $! > \"$FAKE_LOG/helper.pid\"\nexec sleep 300\n");
  std::atomic<bool> cancel{false};
  Recorder rec;
  std::thread canceller([&] {
    std::this_thread::sleep_for(milliseconds(2600));
    cancel = true;
  });
  const auto t0 = Clock::now();
  const InstallOutcome r = install_agent("opencode", true, cancel, rec.fn(), bare_machine(box));
  canceller.join();
  EXPECT_LT(Clock::now() - t0, milliseconds(4500));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "已取消安装，未产生改动。");
  EXPECT_EQ(r.error, "已取消安装，未产生改动。");
  const auto stages = rec.stages();
  ASSERT_GE(stages.size(), 4u);
  EXPECT_EQ(stages.front(), "prepare");
  EXPECT_EQ(stages[1], "downloading:GET one");
  EXPECT_EQ(stages.back(), "cancelled");
  EXPECT_EQ(rec.events.back().statusText, "已取消安装");
  EXPECT_EQ(rec.events.back().percent, 24u);
  // About two heartbeats in the silent seconds: same stage, no line, time moving.
  std::vector<uint64_t> beats;
  for (std::size_t i = 2; i + 1 < rec.events.size(); ++i) {
    EXPECT_EQ(rec.events[i].stage, "downloading");
    EXPECT_FALSE(rec.events[i].logLine);
    beats.push_back(rec.events[i].elapsedSec);
  }
  EXPECT_GE(beats.size(), 1u);
  EXPECT_LE(beats.size(), 3u);
  EXPECT_TRUE(std::is_sorted(beats.begin(), beats.end()));
  const pid_t helper = std::stoi(AgentSandbox::read(box.log() / "helper.pid"));
  EXPECT_TRUE(test::process_gone_within(helper, 2000));
}

TEST(InstallAgent, TimeLimitStopsSafely) {
  AgentSandbox box;
  box.script("npm", "exec sleep 300\n");
  std::atomic<bool> cancel{false};
  Recorder rec;
  const InstallOutcome r =
      install_agent("codex", true, cancel, rec.fn(), bare_machine(box), {}, InstallOptions{std::chrono::seconds(1)});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.output, "安装超过 3 分钟仍未结束，已安全停止。");
  EXPECT_EQ(r.error, "安装没有完成，可以复制命令到终端里再试一次。");
  EXPECT_EQ(rec.events.back().stage, "error");
  EXPECT_EQ(rec.events.back().statusText, "安装超时，已安全停止");
}

TEST(InstallAgent, ResultJsonKeys) {
  InstallOutcome o;
  o.agentId = "claude";
  o.error = "x";
  LocalAiEnv env;
  const auto j = install_result_json(o, env);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "agentId", "packageName", "command", "output", "error", "env"}));
  InstallProgress p{"claude", "Claude Code", "prepare", 8, "正在准备 npm 安装环境…", 0, std::nullopt};
  EXPECT_EQ(
      install_progress_json(p).dump(),
      R"({"agentId":"claude","agentName":"Claude Code","stage":"prepare","percent":8,"statusText":"正在准备 npm 安装环境…","elapsedSec":0,"logLine":null})");
}

// ---- detection ----

TEST(Detection, PreparedHome) {
  AgentSandbox box;
  box.script("claude", "exit 0\n");
  box.script("node", "echo ' v20.11.1 '\n");
  box.script("npm", "exit 0\n");
  fs::create_directories(box.home() / ".qoder");  // Qoder's desktop side, no program
  fs::create_directories(box.home() / ".qoder/entry");
  AgentSandbox::write_exec(box.home() / ".qoder/entry/qoder", "#!/bin/sh\n");
  test::LocalHttpServer ollama(200,
                               R"({"models":[{"name":"b"},{"name":1,"model":"skip"},{"model":"a"},{"name":"b"}]})");
  const std::string url = "http://127.0.0.1:" + std::to_string(ollama.port()) + "//";
  AgentEnvironment machine = bare_machine(box);
  machine.path = box.bin().string() + ":" + (box.home() / ".qoder/entry").string();
  const LocalAiEnv env = detect_local_ai_env(url, machine);
  EXPECT_TRUE(env.ollamaOk);
  EXPECT_EQ(env.ollamaUrl, url);
  EXPECT_EQ(env.models, (std::vector<std::string>{"a", "b"}));
  const auto j = local_ai_env_json(env);
  EXPECT_EQ(j["installEnv"].dump(), R"({"nodeOk":true,"nodeVersion":"v20.11.1","npmOk":true,"npmPath":")" +
                                        (box.bin() / "npm").string() + "\"}");
  ASSERT_EQ(j["agents"].size(), 9u);
  const std::string claudePath = (box.bin() / "claude").string();
  EXPECT_EQ(
      j["agents"][0].dump(),
      R"({"id":"claude","name":"Claude Code","protocol":"headless","summary":"复用本机已登录的 Claude Code，免填 API Key","command":")" +
          claudePath + R"(","path":")" + claudePath +
          R"(","available":true,"defaultArgs":"-p --output-format text --no-session-persistence --tools \"\" --system-prompt <system>","desktopAppFound":false,"desktopAppName":"","installPackage":"@anthropic-ai/claude-code","installCommand":"npm install -g @anthropic-ai/claude-code","canAutoInstall":true})");
  const auto& qoder = j["agents"][3];
  EXPECT_EQ(qoder["id"], "qoder");
  EXPECT_EQ(qoder["available"], false);  // only the entry "qoder"
  EXPECT_EQ(qoder["command"], "qodercli");
  EXPECT_EQ(qoder["defaultArgs"], "");
  EXPECT_EQ(qoder["desktopAppFound"], true);
  EXPECT_EQ(qoder["desktopAppName"], "Qoder 桌面端");
  const auto& kimi = j["agents"][1];
  EXPECT_EQ(kimi["installCommand"], "");
  EXPECT_EQ(kimi["canAutoInstall"], false);
}

TEST(Detection, NothingInstalledAndServerDown) {
  AgentSandbox box;
  box.script("npm", "exit 0\n");
  box.script("node", "exit 1\n");  // a node that fails its probe
  const LocalAiEnv env = detect_local_ai_env("http://127.0.0.1:9", bare_machine(box));
  EXPECT_FALSE(env.ollamaOk);
  EXPECT_TRUE(env.models.empty());
  const auto j = local_ai_env_json(env);
  EXPECT_EQ(j["installEnv"]["nodeOk"], false);
  EXPECT_TRUE(j["installEnv"]["nodeVersion"].is_null());
  EXPECT_EQ(j["installEnv"]["npmOk"], true);
  for (const auto& a : j["agents"]) {
    EXPECT_EQ(a["available"], false);
    EXPECT_EQ(a["canAutoInstall"], !a["installPackage"].get<std::string>().empty());
  }
  fs::remove(box.bin() / "npm");
  const auto none = local_ai_env_json(detect_local_ai_env("http://127.0.0.1:9", bare_machine(box)));
  EXPECT_TRUE(none["installEnv"]["npmPath"].is_null());
  for (const auto& a : none["agents"]) EXPECT_EQ(a["canAutoInstall"], false);
}

// ---- login ----

TEST(LoginPlan, TerminalsAndPresets) {
  AgentSandbox box;
  box.script("kimi", "exit 0\n");
  AgentEnvironment machine = bare_machine(box);
  EXPECT_FALSE(agent_login_plan("nosuch", machine));
  auto none = agent_login_plan(" Claude ", machine);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->argv.empty());  // no terminal
  EXPECT_EQ(none->shown, "claude");
  // Installed one by one from the last of the order to the first: each newly
  // installed one is the first found, with its own way to take a command.
  struct Case {
    std::string terminal;
    std::vector<std::string> before;
  };
  const Case cases[] = {{"xterm", {"-e"}},
                        {"tilix", {"-e"}},
                        {"wezterm", {"start", "--"}},
                        {"foot", {}},
                        {"alacritty", {"-e"}},
                        {"kitty", {}},
                        {"xfce4-terminal", {"-x"}},
                        {"konsole", {"-e"}},
                        {"gnome-terminal", {"--"}},
                        {"x-terminal-emulator", {"-e"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal);
    box.script(c.terminal, "exit 0\n");
    auto plan = agent_login_plan("KIMI", machine);
    ASSERT_TRUE(plan);
    std::vector<std::string> want{(box.bin() / c.terminal).string()};
    want.insert(want.end(), c.before.begin(), c.before.end());
    want.insert(want.end(), {(box.bin() / "kimi").string(), "login"});
    EXPECT_EQ(plan->argv, want);
    EXPECT_EQ(plan->shown, "kimi login");
  }
  auto claude = agent_login_plan("claude", machine);
  EXPECT_EQ(claude->argv, (std::vector<std::string>{(box.bin() / "x-terminal-emulator").string(), "-e", "claude"}));
}

TEST(LoginPlan, TheUsersOwnTerminalComesFirst) {
  AgentSandbox box;
  box.script("xterm", "exit 0\n");
  box.script("foot", "exit 0\n");
  box.script("my-term", "exit 0\n");
  fs::create_directories(box.root() / "opt");
  box.script("../opt/wezterm", "exit 0\n");
  AgentEnvironment machine = bare_machine(box);
  const std::vector<std::string> foot{(box.bin() / "foot").string(), "claude"};  // the first of the order here
  struct Case {
    std::optional<std::string> terminal;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {std::nullopt, foot},
      {" xterm ", {(box.bin() / "xterm").string(), "-e", "claude"}},
      {"my-term", {(box.bin() / "my-term").string(), "-e", "claude"}},  // any other takes -e
      // a known one keeps its own way, wherever it is
      {(box.root() / "opt/wezterm").string(), {(box.root() / "opt/wezterm").string(), "start", "--", "claude"}},
      {"not-installed", foot},
      {(box.root() / "opt").string(), foot},  // a folder is no terminal
      {"", foot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.terminal.value_or("(unset)"));
    machine.terminal = c.terminal;
    EXPECT_EQ(agent_login_plan("claude", machine)->argv, c.argv);
  }
}

}  // namespace
}  // namespace tide
