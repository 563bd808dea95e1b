// Harness sessions with local agents that misbehave: one that streams
// without end, one that sends requests but never reads, one whose helper
// keeps the output open after the agent has answered. The program's memory
// stays bounded (its peak resident size read from /proc) and the answer
// does not wait for the helper.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "harness/run_harness.h"
#include "support/agent_sandbox.h"

namespace tide {
namespace {

using nlohmann::json;
using test::AgentSandbox;
namespace fs = std::filesystem;

// How far the harness's peak resident size may rise above that of the same
// session with an agent that answers at once, while an agent floods it: far
// below what an unbounded run reaches (hundreds of MiB in seconds), far above
// a bounded one (a few MiB). Measured against that session, so a sanitizer
// build's own overhead does not count. Answers waiting for a deaf agent grow
// slower than text does (each request is parsed first), so that case keeps a
// lower line.
constexpr uint64_t kPeakRiseLimitKiB = 200 * 1024;
constexpr uint64_t kDeafPeakRiseLimitKiB = 100 * 1024;

void agent_doc(const AgentSandbox& box, const std::string& transport, const std::string& command) {
  const auto base = testing::run_harness({"doc", "default", "--time", "1778400000000"});
  json doc = json::parse(base.out);
  doc["onboardingDone"] = true;
  json& ai = doc["settings"]["ai"];
  ai["enabled"] = true;
  ai["provider"] = "localAgent";
  ai["agentTransport"] = transport;
  ai["agentCommand"] = command;
  ai["agentArgs"] = "";
  ai["timeoutSec"] = 60;
  fs::create_directories(box.root() / "data");
  std::ofstream(box.root() / "data/tide-well.json", std::ios::binary) << doc.dump();
}

uint64_t peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

// One connection test in a live harness; gives its reply and the harness's
// peak resident size, read while it still runs.
struct Probe {
  json reply;
  uint64_t peakKiB = 0;
};

Probe probe_connection(const AgentSandbox& box) {
  const fs::path outFile = box.root() / "session.out";
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> store{TIDE_HARNESS_PATH, "run", (box.root() / "data").string()};
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A sanitizer build keeps freed memory in quarantine (256 MiB by default):
  // kept small, the peak measures what the program holds.
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) envStore.emplace_back(*e);
  envStore.emplace_back("ASAN_OPTIONS=quarantine_size_mb=4:thread_local_quarantine_size_kb=64");
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, TIDE_HARNESS_PATH, &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  const std::string cmd = R"({"cmd":"ai_test_connection"})"
                          "\n";
  EXPECT_EQ(::write(fds[1], cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
  Probe p;
  for (int waited = 0; waited < 90000 && p.reply.is_null(); waited += 20) {
    std::istringstream in(AgentSandbox::read(outFile));
    for (std::string line; std::getline(in, line);) {
      const json l = json::parse(line, nullptr, false);
      if (l.is_object() && l.contains("reply")) p.reply = l["reply"];
    }
    if (p.reply.is_null()) ::usleep(20000);
  }
  p.peakKiB = peak_kib(pid);
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return p;
}

// The start of a protocol agent: answers initialize and session/new, and on
// session/prompt runs `onPrompt`.
std::string acp_agent(const std::string& onPrompt) {
  return R"(import json, sys, time
def send(o):
    sys.stdout.write(json.dumps(o) + "\n")
    sys.stdout.flush()
for line in sys.stdin:
    m = json.loads(line)
    if m.get("method") == "initialize":
        send({"id": 0, "jsonrpc": "2.0", "result": {}})
    elif m.get("method") == "session/new":
        send({"id": 1, "jsonrpc": "2.0", "result": {"sessionId": "s1"}})
    elif m.get("method") == "session/prompt":
)" + onPrompt;
}

// The peak of the same session with an agent that answers at once.
uint64_t quiet_peak_kib() {
  AgentSandbox box;
  box.python("quiet-agent", acp_agent(R"(
        send({"id": 2, "jsonrpc": "2.0", "result": {"stopReason": "end_turn"}})
        break
)"));
  agent_doc(box, "acp", "quiet-agent");
  return probe_connection(box).peakKiB;
}

TEST(HarnessAgentLimits, AStreamingAgentIsCutOffAtTheCap) {
  const uint64_t quiet = quiet_peak_kib();
  AgentSandbox box;
  // Streams text for 20 s or 600 MiB, whichever comes first, then answers.
  box.python("flood-agent", acp_agent(R"(
        chunk = json.dumps({"jsonrpc": "2.0", "method": "session/update", "params": {"update": {
            "sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "潮" * 20000}}}}) + "\n"
        end = time.time() + 20
        sent = 0
        try:
            while time.time() < end and sent < (600 << 20):
                sys.stdout.write(chunk)
                sent += len(chunk)
            sys.stdout.flush()
            send({"id": 2, "jsonrpc": "2.0", "result": {"stopReason": "end_turn"}})
        except BrokenPipeError:
            pass
        break
)"));
  agent_doc(box, "acp", "flood-agent");
  const Probe p = probe_connection(box);
  EXPECT_EQ(p.reply["ok"], false) << p.reply.dump();
  EXPECT_GT(p.peakKiB, 0u);
  EXPECT_LT(p.peakKiB, quiet + kPeakRiseLimitKiB) << "peak " << p.peakKiB << " KiB, quiet " << quiet << " KiB";
  std::cerr << "[ figure ] streaming agent: harness peak " << p.peakKiB / 1024 << " MiB (quiet agent " << quiet / 1024
            << " MiB)\n";
}

TEST(HarnessAgentLimits, AnAgentThatNeverReadsGetsNoMoreAnswers) {
  const uint64_t quiet = quiet_peak_kib();
  AgentSandbox box;
  // Never reads again after the prompt; sends requests with long ids for 20 s
  // or 600 MiB, then closes its output.
  box.python("deaf-agent", acp_agent(R"(
        end = time.time() + 20
        sent = 0
        n = 0
        try:
            while time.time() < end and sent < (600 << 20):
                n += 1
                req = json.dumps({"id": "r" + str(n) + "x" * 60000, "jsonrpc": "2.0", "method": "fs/read_text_file",
                                  "params": {"path": "/etc/passwd"}}) + "\n"
                sys.stdout.write(req)
                sent += len(req)
            sys.stdout.flush()
        except BrokenPipeError:
            pass
        break
)"));
  agent_doc(box, "acp", "deaf-agent");
  const Probe p = probe_connection(box);
  EXPECT_EQ(p.reply["ok"], false) << p.reply.dump();
  EXPECT_GT(p.peakKiB, 0u);
  EXPECT_LT(p.peakKiB, quiet + kDeafPeakRiseLimitKiB) << "peak " << p.peakKiB << " KiB, quiet " << quiet << " KiB";
  std::cerr << "[ figure ] agent that never reads: harness peak " << p.peakKiB / 1024 << " MiB (quiet agent "
            << quiet / 1024 << " MiB)\n";
}

// The agent answers and exits at once; a helper it started in a session of
// its own would keep the output open for 300 s. The helper ends with the
// agent's tree, so the answer does not wait for it and nothing is left.
TEST(HarnessAgentLimits, AHelperHoldingTheOutputDoesNotDelayTheAnswer) {
  AgentSandbox box;
  for (const std::string transport : {"cli", "acp"}) {
    SCOPED_TRACE(transport);
    const std::string helper =
        "setsid sh -c 'echo $$ > \"$FAKE_LOG/helper.pid\"; exec sleep 300' &\n"
        "while [ ! -s \"$FAKE_LOG/helper.pid\" ]; do sleep 0.01; done\n";
    if (transport == "cli") {
      box.script("helper-agent", "cat > /dev/null\n" + helper + "echo '{\"line\":\"灯已经亮了\"}'\n");
    } else {
      // Prints its answer as an update and exits without answering the prompt.
      box.python("helper-agent", acp_agent(R"(
        import os, subprocess
        h = subprocess.Popen(["sleep", "300"], start_new_session=True)
        open(os.environ["FAKE_LOG"] + "/helper.pid", "w").write(str(h.pid))
        send({"jsonrpc": "2.0", "method": "session/update", "params": {"update": {
            "sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "灯已经亮了"}}}})
        os._exit(0)
)"));
    }
    fs::remove(box.log() / "helper.pid");
    agent_doc(box, transport, "helper-agent");
    const auto run = testing::run_harness({"run", (box.root() / "data").string()}, R"({"cmd":"ai_test_connection"})"
                                                                                   "\n");
    ASSERT_TRUE(fs::exists(box.log() / "helper.pid"));
    const pid_t helperPid = std::stoi(AgentSandbox::read(box.log() / "helper.pid"));
    const bool helperGone = test::process_gone_within(helperPid, 10000);
    if (!helperGone) ::kill(helperPid, SIGKILL);
    EXPECT_TRUE(helperGone) << "the helper outlived the agent's run";
    json reply;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
      const json l = json::parse(line, nullptr, false);
      if (l.is_object() && l.contains("reply")) reply = l["reply"];
    }
    EXPECT_EQ(reply["preview"], "灯已经亮了") << run.out;
  }
}

// The program killed outright (no quitting, no end of input): the agent it
// started goes with it, and so do its helpers: one in its group and one that
// left for a session of its own.
TEST(HarnessAgentLimits, AnAgentDiesWithAKilledProgram) {
  AgentSandbox box;
  box.script("slow-agent",
             "setsid sh -c 'echo $$ > \"$FAKE_LOG/loose.pid\"; exec sleep 300' &\n"
             "sh -c 'echo $$ > \"$FAKE_LOG/grouped.pid\"; exec sleep 300' &\n"
             "while [ ! -s \"$FAKE_LOG/loose.pid\" ] || [ ! -s \"$FAKE_LOG/grouped.pid\" ]; do sleep 0.01; done\n"
             "echo $$ > \"$FAKE_LOG/agent.pid.tmp\"\nmv \"$FAKE_LOG/agent.pid.tmp\" \"$FAKE_LOG/agent.pid\"\n"
             "exec sleep 300\n");
  agent_doc(box, "cli", "slow-agent");
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> store{TIDE_HARNESS_PATH, "run", (box.root() / "data").string()};
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, TIDE_HARNESS_PATH, &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[0]);
  const std::string cmd = R"({"start":"ai_test_connection","tag":"probe"})"
                          "\n";
  EXPECT_EQ(::write(fds[1], cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
  for (int waited = 0; waited < 60000 && !fs::exists(box.log() / "agent.pid"); waited += 10) ::usleep(10000);
  ASSERT_TRUE(fs::exists(box.log() / "agent.pid"));
  ::usleep(50000);  // the pid file is written before the exec into sleep
  const pid_t agent = std::stoi(AgentSandbox::read(box.log() / "agent.pid"));
  ASSERT_TRUE(test::process_running(agent));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(fds[1]);
  for (const char* name : {"agent.pid", "grouped.pid", "loose.pid"}) {
    const pid_t left = std::stoi(AgentSandbox::read(box.log() / name));
    const bool gone = test::process_gone_within(left, 10000);
    if (!gone) ::kill(left, SIGKILL);
    EXPECT_TRUE(gone) << name << ": outlived the killed program";
  }
}

}  // namespace
}  // namespace tide
