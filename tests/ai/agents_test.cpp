// Local agents on a sandboxed machine: the preset choice, the search
// folders, the child environment, and real runs of fake agents (shell and
// python scripts) as command lines and over the Agent Client Protocol.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ai/agents.h"
#include "platform/child_process.h"
#include "support/agent_sandbox.h"

namespace tide {
namespace {

using test::AgentSandbox;
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(SplitCommandArgs, Table) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"-p    \"{{prompt}}\"", {"-p", "{{prompt}}"}},
      {"\"\"", {""}},
      {"'a b'", {"a b"}},
      {"   \t ", {}},
      {"a\\\"b c\"", {"a\\b c"}},  // no escape: the quote opens a quoted part
      {"--x=\"1 2\"'3'", {"--x=1 23"}},
      {"a\u3000b", {"a", "b"}},  // Unicode white space separates
      {"'unclosed rest", {"unclosed rest"}},
      {"\"it's\"", {"it's"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_args(c.text), c.args) << c.text;
}

TEST(AgentTexts, StripAnsiAndLogin) {
  EXPECT_EQ(strip_ansi("\x1b[32madded 3 packages\x1b[0m"), "added 3 packages");
  EXPECT_EQ(strip_ansi("a\x1b[1;3"), "a");            // never ends: removed to the end
  EXPECT_EQ(strip_ansi("\x1bX keep"), "\x1bX keep");  // not a CSI
  EXPECT_EQ(strip_ansi("  \x1b[0m \x1b[31m  "), "     ");
  struct Case {
    std::string text;
    bool login;
  };
  const Case cases[] = {{"Please Sign In To Your Account", true},
                        {"ERROR: Not Logged In", true},
                        {"请先登录", true},
                        {"SIGN IN", false},
                        {"all good", false},
                        {"Authentication Required.", true}};
  for (const auto& c : cases) EXPECT_EQ(detect_login_required(c.text), c.login) << c.text;
}

TEST(AgentPresets, AutoChoiceTable) {
  struct Case {
    std::string preset, command;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"  Gemini ", "", "gemini"},     {"nosuch", "/usr/bin/claude", std::nullopt},  // the preset text wins
      {"", "/opt/x/CLAUDE", "claude"}, {"", "kimi-cli", "kimi"},
      {"", "dsh", "deepseek"},         {"", "/Apps/workbuddy-acp-bridge", "codebuddy"},
      {"", "my-tool", std::nullopt},   {"", "codex-claude", "claude"},  // table order
      {"", "  ", std::nullopt},
  };
  for (const auto& c : cases) {
    AiSettings s;
    s.agentPreset = c.preset;
    s.agentCommand = c.command;
    EXPECT_EQ(auto_agent_preset_id(s), c.id) << c.preset << "|" << c.command;
  }
}

TEST(AgentPresets, ResolveCommand) {
  AgentSandbox box;
  const auto env = AgentEnvironment::from_process();
  const AgentPreset& codex = *find_agent_preset("codex");
  EXPECT_EQ(resolve_agent_command(codex, " /opt/codex.js ", env), "/opt/codex.js");
  EXPECT_EQ(resolve_agent_command(codex, "/opt/mycodex", env), "codex");  // ignored; nothing found
  box.script("codex", "exit 0\n");
  EXPECT_EQ(resolve_agent_command(codex, "/opt/mycodex", env), (box.bin() / "codex").string());
  EXPECT_EQ(resolve_agent_command(*find_agent_preset("goose"), "", env), "goose");

  // qoder: a configured entry path is ignored, a found "qoder" under it does not count.
  const AgentPreset& qoder = *find_agent_preset("qoder");
  const fs::path entry = box.home() / ".qoder/entry/bin";
  AgentSandbox::write_exec(entry / "qoder", "#!/bin/sh\n");
  AgentSandbox::set("PATH", entry.string() + ":" + box.bin().string());
  const auto env2 = AgentEnvironment::from_process();
  EXPECT_FALSE(resolve_agent_binary(qoder.binaries, env2));
  EXPECT_EQ(resolve_agent_command(qoder, (entry / "qoder").string(), env2), "qodercli");
  AgentSandbox::write_exec(entry / "qodercli", "#!/bin/sh\n");
  EXPECT_EQ(resolve_agent_binary(qoder.binaries, AgentEnvironment::from_process()), entry / "qodercli");
}

TEST(AgentSearch, OrderAndDuplicates) {
  AgentSandbox box;
  const fs::path h = box.home();
  for (const char* v : {"v9.4.0", "v20.11.1", "v18.0.0"}) fs::create_directories(h / ".nvm/versions/node" / v);
  for (const char* v : {"v9.4.0", "v20.11.1"})
    fs::create_directories(h / ".local/share/fnm/node-versions" / v / "installation/bin");
  fs::create_directories(h / ".local/share/fnm/node-versions/broken");  // no installation/bin
  AgentEnvironment env;
  env.path = "/usr/local/bin::relative/bin:/usr/bin/:/usr//local/bin";
  env.home = h.string();
  const auto paths = agent_search_paths(env);
  std::vector<std::string> got;
  for (const auto& p : paths) got.push_back(p.string());
  const std::string H = h.string();
  const std::vector<std::string> want = {"/usr/local/bin",
                                         "/usr/bin/",
                                         "/opt/homebrew/bin",
                                         H + "/.local/bin",
                                         H + "/.kimi-code/bin",
                                         H + "/.opencode/bin",
                                         H + "/.npm-global/bin",
                                         H + "/.volta/bin",
                                         H + "/.bun/bin",
                                         H + "/.cargo/bin",
                                         H + "/.fnm/bin",
                                         H + "/.nvm/versions/node/v20.11.1/bin",
                                         H + "/.nvm/versions/node/v18.0.0/bin",
                                         H + "/.nvm/versions/node/v9.4.0/bin",
                                         H + "/.local/share/fnm/node-versions/v9.4.0/installation/bin",
                                         H + "/.local/share/fnm/node-versions/v20.11.1/installation/bin",
                                         "/snap/bin"};
  EXPECT_EQ(got, want);

  // No home: only PATH and the fixed folders; a relative home adds nothing.
  env.home = "rel/home";
  EXPECT_EQ(agent_search_paths(env).size(), 4u);  // PATH's two, /opt/homebrew/bin, /snap/bin
}

TEST(AgentSearch, ChildPathFallsBackWhenAFolderHoldsAColon) {
  AgentEnvironment env;
  env.path = "/a/bin::rel:/b/bin";
  env.home = "/tmp/odd:home";
  EXPECT_EQ(agent_child_path(env), "/a/bin:/b/bin");
  env.home = "/h";
  const std::string p = agent_child_path(env);
  EXPECT_EQ(p.rfind("/a/bin:/b/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/h/.local/bin", 0), 0u) << p;
}

TEST(AgentWorkDir, CreatedPrivateAndChecked) {
  AgentSandbox box;
  const auto env = AgentEnvironment::from_process();
  auto dir = agent_work_dir(env);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, box.work_dir());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ::chmod(dir->c_str(), 0755);
  ASSERT_TRUE(agent_work_dir(env));
  ::stat(dir->c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0700u);  // put back

  fs::remove(*dir);
  fs::create_symlink(box.root() / "tmp", *dir);
  EXPECT_FALSE(agent_work_dir(env));  // a link is not ours
  fs::remove(*dir);
  std::ofstream(*dir) << "x";
  EXPECT_FALSE(agent_work_dir(env));  // a file is no folder

  // Without a runtime folder: the cache folder.
  AgentEnvironment cacheOnly = env;
  cacheOnly.runtimeDir.reset();
  cacheOnly.cacheHome = (box.root() / "cache").string();
  auto cached = agent_work_dir(cacheOnly);
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(*cached, box.root() / "cache/app.tidemark.TideWell/agent");
}

// ---- command-line runs ----

AiReply run(const std::string& program, std::vector<std::string> args, std::optional<std::string> input,
            int limitSec = 10) {
  return run_headless_agent(program, args, input, std::chrono::seconds(limitSec));
}

TEST(HeadlessRun, OutcomesTable) {
  AgentSandbox box;
  struct Case {
    std::string body;
    AiReply want;
  };
  const std::string long_err(300, 'e');
  const Case cases[] = {
      {"printf '  hello \\n'\n", "hello"},
      {"exit 0\n", std::unexpected("本机 Agent 没有输出内容")},
      {"printf '\\033[31m \\033[0m  '\n", std::unexpected("本机 Agent 没有输出内容")},
      {"echo answer; exit 1\n", "answer"},
      {"printf '" + long_err + "' >&2; exit 2\n", std::unexpected("本机 Agent 出错：" + long_err.substr(0, 120))},
      {"exit 3\n", std::unexpected("本机 Agent 没有正常结束")},
      {"kill -9 $$\n", std::unexpected("本机 Agent 没有正常结束")},
      {"echo fine; echo 'Please Sign in to your account' >&2\n",
       std::unexpected("该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。")},
      {"printf '\\377\\376'\n", std::unexpected("本机 Agent 没有输出内容")},  // not UTF-8: empty
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "agent" + std::to_string(n++);
    box.script(name, c.body);
    EXPECT_EQ(run(name, {}, std::nullopt), c.want) << c.body;
  }
}

TEST(HeadlessRun, ArgvStdinCwdAndPath) {
  AgentSandbox box;
  box.script("probe", AgentSandbox::logging("probe") + "echo ok\n");
  const std::string weird = "a b; $(touch pwned) `id` && \"q\" 'x' | > < * \n中文";
  ASSERT_EQ(run("probe", {"-p", "", weird}, std::string("stdin ") + weird), "ok");
  EXPECT_EQ(AgentSandbox::read_fields(box.log() / "probe.argv"), (std::vector<std::string>{"-p", "", weird}));
  EXPECT_EQ(AgentSandbox::read(box.log() / "probe.stdin"), "stdin " + weird);
  EXPECT_EQ(AgentSandbox::read(box.log() / "probe.cwd"), box.work_dir().string() + "\n");
  const std::string path = AgentSandbox::read(box.log() / "probe.path");
  EXPECT_EQ(path.rfind(box.bin().string() + ":/usr/bin:/bin:/opt/homebrew/bin", 0), 0u) << path;
  EXPECT_FALSE(fs::exists(box.work_dir() / "pwned"));
  EXPECT_FALSE(fs::exists(box.root() / "pwned"));

  // No input: stdin is /dev/null.
  ASSERT_EQ(run("probe", {}, std::nullopt), "ok");
  EXPECT_EQ(AgentSandbox::read(box.log() / "probe.stdin"), "");
}

TEST(HeadlessRun, StartFailures) {
  AgentSandbox box;
  EXPECT_EQ(
      run("no-such-agent", {}, std::nullopt),
      AiReply(std::unexpected("没有找到本机 Agent「no-such-agent」，请确认它已经安装，或在设置里填写命令的完整路径")));
  box.script("rel", "echo hi\n");
  EXPECT_EQ(run("bin/rel", {}, std::nullopt),
            AiReply(std::unexpected("本机 Agent「bin/rel」的命令需要写成以 / 开头的完整路径")));
  AgentSandbox::write_exec(box.bin() / "notexec", "garbage");
  ::chmod((box.bin() / "notexec").c_str(), 0644);
  auto r = run((box.bin() / "notexec").string(), {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "本机 Agent「" + (box.bin() / "notexec").string() + "」不是可以运行的程序，请检查设置里的命令");
  // A file where the work folder should be: nothing starts.
  fs::remove_all(box.work_dir());
  fs::create_directories(box.work_dir().parent_path());
  std::ofstream(box.work_dir()) << "x";
  box.script("ok", "echo hi\n");
  auto blocked = run("ok", {}, std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "本机 Agent「ok」没能启动，请检查设置里的命令");
}

TEST(HeadlessRun, TimeLimitKillsTheWholeGroup) {
  AgentSandbox box;
  box.script("slow", "sleep 300 &\necho $! > \"$FAKE_LOG/helper.pid\"\nexec sleep 300\n");
  const auto t0 = steady_clock::now();
  EXPECT_EQ(run("slow", {}, std::nullopt, 1), AiReply(std::unexpected("本机 Agent 超时未返回")));
  const auto took = steady_clock::now() - t0;
  EXPECT_LT(took, milliseconds(3000));
  const pid_t helper = std::stoi(AgentSandbox::read(box.log() / "helper.pid"));
  EXPECT_TRUE(test::process_gone_within(helper, 2000));
}

// A helper in the agent's group and one in a session of its own both end
// with the agent's tree.
TEST(HeadlessRun, AHelperHoldingThePipeDoesNotDelayTheAnswer) {
  AgentSandbox box;
  for (const std::string start : {"sleep 300 &\necho $! > \"$FAKE_LOG/helper.pid\"\n",
                                  "setsid sh -c 'echo $$ > \"$FAKE_LOG/helper.pid\"; exec sleep 300' &\n"
                                  "while [ ! -s \"$FAKE_LOG/helper.pid\" ]; do sleep 0.01; done\n"}) {
    SCOPED_TRACE(start);
    fs::remove(box.log() / "helper.pid");
    box.script("quick", start + "echo done\n");
    const auto t0 = steady_clock::now();
    EXPECT_EQ(run("quick", {}, std::nullopt, 20), "done");
    EXPECT_LT(steady_clock::now() - t0, milliseconds(5000));
    const pid_t helper = std::stoi(AgentSandbox::read(box.log() / "helper.pid"));
    EXPECT_TRUE(test::process_gone_within(helper, 2000));
  }
}

TEST(HeadlessRun, StopFlagAndGroupsEndTheChild) {
  AgentSandbox box;
  box.script("hang", "echo $$ > \"$FAKE_LOG/hang.pid\"\nexec sleep 300\n");
  std::atomic<bool> stop{false};
  ChildGroups groups;
  AgentRunContext ctx{&stop, &groups};
  std::thread t([&] {
    while (!fs::exists(box.log() / "hang.pid")) std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(groups.size(), 1u);
    stop = true;
  });
  auto r = run_headless_agent("hang", {}, std::nullopt, std::chrono::seconds(30), ctx);
  t.join();
  EXPECT_FALSE(r);
  EXPECT_EQ(groups.size(), 0u);

  // kill_all (quitting) ends a running child: the run sees it end.
  std::thread killer([&] {
    while (groups.size() == 0) std::this_thread::sleep_for(milliseconds(5));
    groups.kill_all();
  });
  auto killed = run_headless_agent("hang", {}, std::nullopt, std::chrono::seconds(30), {nullptr, &groups});
  killer.join();
  EXPECT_EQ(killed, AiReply(std::unexpected("本机 Agent 没有正常结束")));
}

TEST(HeadlessRun, OutputIsCappedAndAnUnreadInputDoesNotHang) {
  AgentSandbox box;
  // Prints 3 MiB without reading a 4 MiB input.
  box.script("big", "head -c 3145728 /dev/zero | tr '\\0' 'a'\n");
  const std::string input(std::size_t{4} << 20, 'x');
  auto r = run("big", {}, input, 20);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size(), std::size_t{1} << 20);
}

// ---- preset runs ----

TEST(PresetRuns, EachPlansArgvAndStdin) {
  AgentSandbox box;
  const std::string sys = "SYS $HOME", user = "USER `x`";
  const std::string prompt = sys + "\n\n" + user + "\n\n" + std::string(kAgentOutputInstruction);
  struct Case {
    std::string id;
    std::string bin;
    std::vector<std::string> args;
    std::string stdinText;
  };
  const Case cases[] = {
      {"claude",
       "claude",
       {"-p", "--output-format", "text", "--no-session-persistence", "--tools", "", "--system-prompt", sys},
       user + "\n\n" + std::string(kAgentOutputInstruction)},
      {"kimi", "kimi", {"-p", prompt, "--output-format", "text"}, ""},
      {"deepseek", "dsh", {"--profile", "headless", prompt}, ""},
      {"qoder", "qodercli", {"-p", prompt}, ""},
      {"codebuddy", "codebuddy", {"-p", "--output-format", "text", "--no-session-persistence", "--tools", ""}, prompt},
      {"codex", "codex", {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "-"}, prompt},
      {"gemini", "gemini", {}, prompt},
      {"opencode", "opencode", {"run", prompt}, ""},
      {"goose", "goose", {"run", "--no-session", "-i", "-"}, prompt},
  };
  for (const auto& c : cases) {
    // The protocol try (when there is one) fails: it prints nothing and exits.
    box.script(c.bin, "case \"$*\" in acp|--acp|'--profile acp') echo try >> \"$FAKE_LOG/" + c.id +
                          ".tries\"; exit 0;; esac\n" + AgentSandbox::logging(c.id) + "echo reply-" + c.id + "\n");
    AiSettings s;
    s.timeoutSec = 10;
    EXPECT_EQ(run_local_agent(" " + c.id + " ", s, sys, user), "reply-" + c.id);
    // printf logs one empty field for an empty argv.
    const auto logged = c.args.empty() ? std::vector<std::string>{""} : c.args;
    EXPECT_EQ(AgentSandbox::read_fields(box.log() / (c.id + ".argv")), logged) << c.id;
    EXPECT_EQ(AgentSandbox::read(box.log() / (c.id + ".stdin")), c.stdinText) << c.id;
    const bool acpFirst = agent_run_plan(c.id, sys, user).acpArgs.has_value();
    EXPECT_EQ(fs::exists(box.log() / (c.id + ".tries")), acpFirst) << c.id;
    // A preset that still takes the user's words as an argument says so where it is chosen.
    const bool promptInArgv = std::find(c.args.begin(), c.args.end(), prompt) != c.args.end();
    EXPECT_EQ(std::string(find_agent_preset(c.id)->description).find("命令行参数") != std::string::npos, promptInArgv)
        << c.id;
  }
  AiSettings s;
  EXPECT_EQ(run_local_agent("Nope ", s, sys, user), AiReply(std::unexpected("不认识的 Agent 预设「Nope 」")));
}

TEST(PresetRuns, FallbackHidesTheTryAndGetsItsOwnLimit) {
  AgentSandbox box;
  // The protocol try hangs until its limit; the command line then answers.
  box.script("kimi", "if [ \"$1\" = acp ]; then exec sleep 300; fi\necho from-cli\n");
  AiSettings s;
  s.timeoutSec = 1;  // clamped to 5
  const auto t0 = steady_clock::now();
  EXPECT_EQ(run_local_agent("kimi", s, "S", "U"), "from-cli");
  EXPECT_GE(steady_clock::now() - t0, milliseconds(4900));
  // A try that cannot start is retried the same way: the start failure is not shown.
  AiSettings configured;
  configured.agentCommand = "/nonexistent/kimi";
  EXPECT_EQ(run_local_agent("kimi", configured, "S", "U"),
            AiReply(std::unexpected(
                "没有找到本机 Agent「/nonexistent/kimi」，请确认它已经安装，或在设置里填写命令的完整路径")));
}

TEST(CliWorker, PromptInsideArgumentsOrOnStdin) {
  AgentSandbox box;
  box.script("tool", AgentSandbox::logging("tool") + "echo ok\n");
  const std::string prompt = "S\n\nU;rm -rf ~\n\n" + std::string(kAgentOutputInstruction);
  AiSettings s;
  s.agentCommand = " tool ";
  s.agentArgs = "--ask={{prompt}} -x '{{prompt}}{{prompt}}'";
  ASSERT_EQ(run_cli_agent_worker(s, "S", "U;rm -rf ~"), "ok");
  EXPECT_EQ(AgentSandbox::read_fields(box.log() / "tool.argv"),
            (std::vector<std::string>{"--ask=" + prompt, "-x", prompt + prompt}));
  EXPECT_EQ(AgentSandbox::read(box.log() / "tool.stdin"), "");
  s.agentArgs = "-q";
  ASSERT_EQ(run_cli_agent_worker(s, "S", "U;rm -rf ~"), "ok");
  EXPECT_EQ(AgentSandbox::read_fields(box.log() / "tool.argv"), (std::vector<std::string>{"-q"}));
  EXPECT_EQ(AgentSandbox::read(box.log() / "tool.stdin"), prompt);

  s.agentCommand = "  ";
  EXPECT_EQ(run_cli_agent_worker(s, "S", "U"), AiReply(std::unexpected("还没有选择本机 Agent 命令")));
}

TEST(CliWorker, LimitIsOneToSixtySeconds) {
  AgentSandbox box;
  box.script("sleepy", "exec sleep 300\n");
  AiSettings s;
  s.agentCommand = "sleepy";
  s.timeoutSec = 0;
  const auto t0 = steady_clock::now();
  EXPECT_EQ(run_cli_agent_worker(s, "S", "U"), AiReply(std::unexpected("本机 Agent 超时未返回")));
  const auto took = steady_clock::now() - t0;
  EXPECT_GE(took, milliseconds(950));
  EXPECT_LT(took, milliseconds(3000));
}

// ---- the protocol ----

// A scripted ACP agent: logs every line it receives, then acts by $FAKE_ACP.
const char* kAcpAgent = R"PY(
import json, os, sys, time
mode = os.environ.get("FAKE_ACP", "normal")
log = open(os.path.join(os.environ["FAKE_LOG"], "acp.in"), "a")
with open(os.path.join(os.environ["FAKE_LOG"], "acp.argv"), "w") as f:
    f.write("\0".join(sys.argv[1:]))
def send(obj):
    sys.stdout.write(obj if isinstance(obj, str) else json.dumps(obj, ensure_ascii=False))
    sys.stdout.write("\n")
    sys.stdout.flush()
def update(content=None, kind="agent_message_chunk", extra=None):
    u = {} if kind is None else {"sessionUpdate": kind}
    if content is not None: u["content"] = content
    if extra: u.update(extra)
    send({"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "s", "update": u}})
if mode == "silent":
    time.sleep(300)
for line in sys.stdin:
    log.write(line); log.flush()
    msg = json.loads(line)
    if "method" not in msg:
        continue
    m, i = msg["method"], msg.get("id")
    if m == "initialize":
        if mode == "wrong-id":
            send({"jsonrpc": "2.0", "id": 1, "result": {"sessionId": "early"}})
        if mode == "init-error":
            send({"jsonrpc": "2.0", "id": 0, "error": {"code": 1, "message": "nope"}})
        else:
            send({"jsonrpc": "2.0", "id": 0, "result": {"protocolVersion": 1}})
    elif m == "session/new":
        if mode == "no-session":
            send({"jsonrpc": "2.0", "id": 1, "result": {"sessionId": "   "}})
        else:
            send({"jsonrpc": "2.0", "id": 1, "result": {"sessionId": " s-1 "}})
    elif m == "session/prompt":
        send("log: thinking...")
        send({"jsonrpc": "2.0", "id": "perm-1", "method": "session/request_permission", "params": {}})
        send({"jsonrpc": "2.0", "id": 7, "method": "fs/read_text_file", "params": {"path": "/etc/passwd"}})
        send({"jsonrpc": "2.0", "method": "fs/read_text_file", "params": {}})
        for _ in range(2):  # the two answers
            log.write(sys.stdin.readline()); log.flush()
        update({"type": "text", "text": "你好"})
        update({"text": "x"}, kind="tool_call")
        update([{"text": "，"}, {"text": 5, "content": {"text": "水"}}], kind=None)
        update({"text": "獭"}, extra={"delta": "!"})
        send({"jsonrpc": "2.0", "id": 2.0, "result": {}})  # not an integer id: ignored
        if mode == "login":
            update("Please login first")
        if mode == "exit-early":
            sys.exit(0)
        if mode == "prompt-error":
            send({"jsonrpc": "2.0", "id": 2, "error": {"code": 3, "message": "boom"}})
        else:
            send({"jsonrpc": "2.0", "id": 2, "result": {"stopReason": "end_turn"}})
        time.sleep(300)  # stays until killed
)PY";

struct AcpBox {
  AgentSandbox box;
  AcpBox() { box.python("acpagent", kAcpAgent); }
  AiReply run(const std::string& mode, int limit = 10) {
    AgentSandbox::set("FAKE_ACP", mode);
    std::filesystem::remove(box.log() / "acp.in");
    auto r = run_acp_agent(" acpagent ", {"--acp", "x y"}, "SYS", "USER", std::chrono::seconds(limit));
    ::unsetenv("FAKE_ACP");
    return r;
  }
  std::vector<nlohmann::json> received() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(AgentSandbox::read(box.log() / "acp.in"));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

TEST(AcpClient, ExchangeIsExact) {
  AcpBox acp;
  const auto t0 = steady_clock::now();
  EXPECT_EQ(acp.run("normal"), "你好，水獭!");
  EXPECT_LT(steady_clock::now() - t0, milliseconds(5000));  // the agent that stays is killed at once
  const std::string raw = AgentSandbox::read(acp.box.log() / "acp.in");
  const std::string work = acp.box.work_dir().string();
  const std::string prompt = "SYS\\n\\nUSER\\n\\n" + std::string(kAgentOutputInstruction);
  const std::string want =
      R"({"id":0,"jsonrpc":"2.0","method":"initialize","params":{"clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},"clientInfo":{"name":"tide-well","title":"TideMark","version":"1.0.0"},"protocolVersion":1}})"
      "\n"
      R"({"id":1,"jsonrpc":"2.0","method":"session/new","params":{"cwd":")" +
      work +
      R"(","mcpServers":[]}})"
      "\n"
      R"({"id":2,"jsonrpc":"2.0","method":"session/prompt","params":{"prompt":[{"text":")" +
      prompt +
      R"(","type":"text"}],"sessionId":" s-1 "}})"
      "\n"
      R"({"id":"perm-1","jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}})"
      "\n"
      R"J({"error":{"code":-32601,"message":"method not supported (read-only)"},"id":7,"jsonrpc":"2.0"})J"
      "\n";
  EXPECT_EQ(raw, want);
  EXPECT_EQ(AgentSandbox::read_fields(acp.box.log() / "acp.argv"), (std::vector<std::string>{"--acp", "x y"}));
}

TEST(AcpClient, OutcomesTable) {
  AcpBox acp;
  struct Case {
    std::string mode;
    AiReply want;
  };
  const Case cases[] = {
      {"init-error", "你好，水獭!"},  // an error answer to initialize still gets session/new
      {"wrong-id", "你好，水獭!"},    // id 1 in the first stage is ignored
      {"no-session", std::unexpected("ACP：没有开启会话")},
      {"prompt-error", std::unexpected("ACP：boom")},
      {"exit-early", "你好，水獭!"},  // output closed before the answer: what was gathered
      {"login", std::unexpected("该本地 Agent 尚未完成登录，请先在终端完成账号登录再测试连接。")},
  };
  for (const auto& c : cases) EXPECT_EQ(acp.run(c.mode), c.want) << c.mode;
}

TEST(AcpClient, SilentAgentTimesOutAndBlankProgramIsRefused) {
  AcpBox acp;
  const auto t0 = steady_clock::now();
  EXPECT_EQ(acp.run("silent", 1), AiReply(std::unexpected("本机 Agent 超时未返回")));
  EXPECT_LT(steady_clock::now() - t0, milliseconds(3000));
  EXPECT_EQ(run_acp_agent("  ", {}, "S", "U", std::chrono::seconds(1)),
            AiReply(std::unexpected("还没有选择本机 ACP Agent")));
  // Gone without a word, whether or not the request could still be written to it.
  acp.box.script("mute", "exit 0\n");
  acp.box.script("deaf", "exec 0<&-\nsleep 0.2\n");
  for (const char* agent : {"mute", "deaf"})
    EXPECT_EQ(run_acp_agent(agent, {}, "S", "U", std::chrono::seconds(5)),
              AiReply(std::unexpected("本机 Agent 没有输出内容")))
        << agent;
}

TEST(AcpClient, AppendAgentTextTable) {
  using nlohmann::json;
  struct Case {
    json value;
    std::string text;
  };
  const Case cases[] = {
      {"a", "a"},
      {json::array({"a", json{{"text", "b"}}, 3, json{{"content", json::array({"c", "d"})}}}), "abcd"},
      {json{{"text", 1}, {"content", json{{"text", "x"}}}}, "x"},
      {json{{"type", "image"}}, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    std::string g = ">";
    append_agent_text(c.value, g);
    EXPECT_EQ(g, ">" + c.text) << c.value.dump();
  }
}

TEST(AgentBackends, RoutesReachTheAgents) {
  AgentSandbox box;
  box.script("claude", "cat >/dev/null; echo from-claude\n");
  box.script("mine", "echo from-mine \"$@\"\n");
  box.python("acpagent", kAcpAgent);
  auto backends = default_ai_backends();
  AiSettings s;
  s.provider = AiProvider::localAgent;
  s.agentTransport = AgentTransport::auto_;
  s.agentPreset = "Claude";
  EXPECT_EQ(ask_ai(*backends, s, "t", "S", "U", nlohmann::json::object()), "from-claude");
  s.agentPreset = "";
  s.agentCommand = "mine";
  s.agentArgs = "a";
  EXPECT_EQ(ask_ai(*backends, s, "t", "S", "U", nlohmann::json::object()), "from-mine a");
  s.agentTransport = AgentTransport::cli;
  EXPECT_EQ(ask_ai(*backends, s, "t", "S", "U", nlohmann::json::object()), "from-mine a");
  s.agentTransport = AgentTransport::acp;
  s.agentCommand = "acpagent";
  EXPECT_EQ(ask_ai(*backends, s, "t", "S", "U", nlohmann::json::object()), "你好，水獭!");
  s.agentTransport = AgentTransport::auto_;
  s.agentCommand = "";
  EXPECT_EQ(ask_ai(*backends, s, "t", "S", "U", nlohmann::json::object()),
            AiReply(std::unexpected("还没有选择本机 Agent")));
}

}  // namespace
}  // namespace tide
