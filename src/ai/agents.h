// Local coding agents: the built-in preset table, where their programs are
// looked for, the environment every agent child gets (a private work
// folder, a PATH of absolute folders), the prompt they receive, and the
// runs: once as a command line, or as a read-only client of the Agent
// Client Protocol (newline-delimited JSON-RPC on the agent's stdin/stdout).
// Every child is started argv-only (never through a shell), in its own
// process group, and its whole group is killed when the run ends.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/client.h"
#include "platform/child_process.h"
#include "store/ai_records.h"

namespace tide {

// ---- presets ----

struct AgentPreset {
  std::string_view id;
  std::string_view name;
  std::string_view transport;  // "headless" or "acp"
  std::string_view description;
  std::span<const std::string_view> binaries;
  std::string_view args;
  std::string_view npmPackage;
  std::span<const std::string_view> appBundles;
  std::span<const std::string_view> configDirs;
  std::string_view desktopLabel;
};

std::span<const AgentPreset> agent_presets();
// The row whose id equals `id` exactly.
const AgentPreset* find_agent_preset(std::string_view id);

// The preset the auto transport uses, or none.
std::optional<std::string> auto_agent_preset_id(const AiSettings& settings);

// ---- the machine ----

// What the lookups read of the environment, taken once per operation.
struct AgentEnvironment {
  std::optional<std::string> path;        // PATH
  std::optional<std::string> home;        // HOME, else USERPROFILE
  std::optional<std::string> runtimeDir;  // XDG_RUNTIME_DIR
  std::optional<std::string> cacheHome;   // XDG_CACHE_HOME
  std::optional<std::string> dataHome;    // XDG_DATA_HOME
  std::optional<std::string> terminal;    // TERMINAL: the user's own terminal
  // The machine's own program folders, searched after PATH and after the
  // version managers respectively.
  std::vector<std::string> fixedDirs{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
  std::vector<std::string> systemExtraDirs{"/snap/bin"};
  static AgentEnvironment from_process();
};

// The folders searched for agents, "node" and "npm", in order, without
// duplicates; only absolute folders.
std::vector<std::filesystem::path> agent_search_paths(const AgentEnvironment& env);
std::optional<std::filesystem::path> find_executable(std::string_view name, const AgentEnvironment& env);
// The first of the names found (a "qoder" under "/.qoder/entry/" does not count).
std::optional<std::filesystem::path> resolve_agent_binary(std::span<const std::string_view> binaries,
                                                          const AgentEnvironment& env);
// The program to start for a preset: the configured command when it names
// one of the preset's programs, else the first one found, else the first name.
std::string resolve_agent_command(const AgentPreset& preset, std::string_view configured, const AgentEnvironment& env);

// $XDG_RUNTIME_DIR/app.tidemark.TideWell/agent, else the same under the
// cache folder; created 0700 and checked (a folder of ours, not a link).
std::expected<std::filesystem::path, std::string> agent_work_dir(const AgentEnvironment& env);
// PATH of every agent child.
std::string agent_child_path(const AgentEnvironment& env);

// ---- texts ----

inline constexpr std::string_view kAgentOutputInstruction =
    "（仅输出最终内容或 JSON；不要读写任何文件，也不要执行额外操作。）";
std::string agent_prompt(std::string_view systemPrompt, std::string_view userPrompt);
std::string strip_ansi(std::string_view text);
bool detect_login_required(std::string_view text);
std::vector<std::string> split_command_args(std::string_view text);

// ---- runs ----

// Where a run's children are registered, and the flag that ends them.
struct AgentRunContext {
  const std::atomic<bool>* stop = nullptr;
  ChildGroups* groups = nullptr;
};

// The child of an agent run: the program (a bare name is looked up in the
// child's PATH, a relative path is refused), the work folder, the
// environment with the child's PATH; the error is a short description.
std::expected<ChildSpec, std::string> prepare_agent_child(std::string_view program,
                                                          const std::vector<std::string>& args,
                                                          const AgentRunContext& ctx);

// The sentence for an agent that could not be started (not installed, not
// executable, a relative path, no work folder); the system's words go to
// standard error.
std::string agent_start_failure(std::string_view shown, std::string_view detail);

// Starts the program once, feeds it `input` (or /dev/null), and takes its
// answer within the limit (at least 1 s).
AiReply run_headless_agent(std::string_view program, const std::vector<std::string>& args,
                           const std::optional<std::string>& input, std::chrono::seconds limit,
                           const AgentRunContext& ctx = {});

// One read-only Agent Client Protocol session for one prompt.
AiReply run_acp_agent(std::string_view program, const std::vector<std::string>& args, std::string_view systemPrompt,
                      std::string_view userPrompt, std::chrono::seconds limit, const AgentRunContext& ctx = {});
// The text a session/update value carries, appended to `gathered`.
void append_agent_text(const nlohmann::json& value, std::string& gathered);

// A preset run (the protocol first where the preset's plan says so).
AiReply run_local_agent(std::string_view presetId, const AiSettings& settings, std::string_view systemPrompt,
                        std::string_view userPrompt, const AgentRunContext& ctx = {});
// A configured command line.
AiReply run_cli_agent_worker(const AiSettings& settings, std::string_view systemPrompt, std::string_view userPrompt,
                             const AgentRunContext& ctx = {});

// The argument list and standard input of a preset's command-line run, and
// the arguments of its protocol try (none when it has none).
struct AgentRunPlan {
  std::optional<std::vector<std::string>> acpArgs;
  std::vector<std::string> args;
  std::optional<std::string> input;
};
AgentRunPlan agent_run_plan(std::string_view presetId, std::string_view systemPrompt, std::string_view userPrompt);

// Registers the "auto", "acp" and "cli" agent backends; their children are
// registered with `groups` (may be null).
void register_agent_backends(AiBackends& backends, std::shared_ptr<ChildGroups> groups);

}  // namespace tide
