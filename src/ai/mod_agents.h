// What the machine offers for local AI (Ollama models, the preset agents
// found, Node.js and npm) and the one-click installation of an agent
// through npm with live progress. Nothing here touches the host: the host
// operations hold the install slot and send the events.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agents.h"

namespace tide {

// ---- detection ----

struct InstallEnv {
  std::optional<std::string> nodeVersion;
  std::optional<std::string> npmPath;
  bool nodeOk() const { return nodeVersion.has_value(); }
  bool npmOk() const { return npmPath.has_value(); }
};

struct AgentEnvEntry {
  std::string id, name, protocol, summary, command, path;
  bool available = false;
  std::string defaultArgs;
  bool desktopAppFound = false;
  std::string desktopAppName, installPackage, installCommand;
  bool canAutoInstall = false;
};

struct LocalAiEnv {
  bool ollamaOk = false;
  std::string ollamaUrl;
  std::vector<std::string> models;
  std::vector<AgentEnvEntry> agents;
  InstallEnv installEnv;
};

// Node.js (its "-v" within 3 s) and npm.
InstallEnv probe_install_env(const AgentEnvironment& env, const AgentRunContext& ctx = {});
std::vector<AgentEnvEntry> agent_env_entries(const InstallEnv& install, const AgentEnvironment& env);
// Never fails: an Ollama server that does not answer gives no models.
LocalAiEnv detect_local_ai_env(std::string_view ollamaUrl, const AgentEnvironment& machine,
                               const AgentRunContext& ctx = {});
nlohmann::ordered_json local_ai_env_json(const LocalAiEnv& env);


// ---- installation ----

// The registry mirror used unless the page turns it off.
inline constexpr std::string_view kNpmMirror = "https://registry.npmmirror.com";

struct InstallProgress {
  std::string agentId, agentName, stage;
  unsigned percent = 0;
  std::string statusText;
  uint64_t elapsedSec = 0;
  std::optional<std::string> logLine;
};
nlohmann::ordered_json install_progress_json(const InstallProgress& p);

struct InstallState {
  using Instant = std::chrono::steady_clock::time_point;
  std::string agentId, agentName, stage;
  uint8_t percent = 0;
  std::string statusText;
  Instant started{};
  Instant lastUpdate{};
  std::deque<std::string> log;  // at most 400 cleaned lines
  uint32_t fetchCount = 0;
  uint32_t installCount = 0;
};

// One raw npm line: the state follows it; nothing for a blank line.
std::optional<InstallProgress> classify_npm_log_line(InstallState& state, std::string_view raw,
                                                     InstallState::Instant now);
InstallProgress set_install_stage(InstallState& state, std::string_view stage, uint8_t percent,
                                  std::string_view statusText, InstallState::Instant now);
InstallProgress install_progress_of(const InstallState& state, InstallState::Instant now,
                                    std::optional<std::string> logLine = std::nullopt);
// The last 6 non-blank lines, at most 600 characters (then "…").
std::string install_output_tail(const std::deque<std::string>& log);

struct InstallOutcome {
  bool ok = false;
  std::string agentId, packageName, command, output;
  std::optional<std::string> error;
};

struct InstallOptions {
  std::chrono::seconds limit{180};
};

// One installation, blocking; `emit` receives every progress event.
InstallOutcome install_agent(std::string_view agentId, bool useMirror, const std::atomic<bool>& cancel,
                             const std::function<void(const InstallProgress&)>& emit, const AgentEnvironment& machine,
                             const AgentRunContext& ctx = {}, InstallOptions options = {});
nlohmann::ordered_json install_result_json(const InstallOutcome& outcome, const LocalAiEnv& env);

// ---- login ----

// The terminal argv that runs the preset's program (with "login" for
// kimi), and the command shown to the user; none for a preset off the list.
struct AgentLoginPlan {
  std::vector<std::string> argv;  // empty when no terminal was found
  std::string shown;
};
std::optional<AgentLoginPlan> agent_login_plan(std::string_view agentId, const AgentEnvironment& env);

// The argv that opens a terminal running `command`: $TERMINAL when it names an
// executable, then x-terminal-emulator, then the common terminals, each with
// its own way to take a command. Empty when none is installed.
std::vector<std::string> terminal_argv(const AgentEnvironment& env, const std::vector<std::string>& command);

}  // namespace tide
