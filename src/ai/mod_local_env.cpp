// Detection of the local AI environment, and the login terminal plan.
#include <sys/stat.h>

#include "ai/mod_agents.h"
#include "core/text.h"

namespace tide {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

bool exists_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool desktop_app_found(const AgentPreset& preset, const AgentEnvironment& env) {
  if (preset.appBundles.empty() && preset.configDirs.empty()) return false;
  const bool home = env.home && !env.home->empty() && env.home->front() == '/';
  if (home)
    for (auto dir : preset.configDirs)
      if (exists_followed(fs::path(*env.home) / dir)) return true;
  std::vector<fs::path> appDirs{"/Applications"};
  if (home) appDirs.push_back(fs::path(*env.home) / "Applications");
  for (auto bundle : preset.appBundles)
    for (const auto& dir : appDirs)
      if (exists_followed(dir / bundle)) return true;
  return false;
}

}  // namespace

InstallEnv probe_install_env(const AgentEnvironment& env, const AgentRunContext& ctx) {
  InstallEnv out;
  if (auto node = find_executable("node", env)) {
    auto v = run_headless_agent(node->string(), {"-v"}, std::nullopt, std::chrono::seconds(3), ctx);
    if (v && !trim_unicode(*v).empty()) out.nodeVersion = std::string(trim_unicode(*v));
  }
  if (auto npm = find_executable("npm", env)) out.npmPath = lossy_utf8(npm->native());
  return out;
}

std::vector<AgentEnvEntry> agent_env_entries(const InstallEnv& install, const AgentEnvironment& env) {
  std::vector<AgentEnvEntry> out;
  for (const auto& p : agent_presets()) {
    AgentEnvEntry e;
    e.id = p.id;
    e.name = p.name;
    e.protocol = p.transport;
    e.summary = p.description;
    auto found = resolve_agent_binary(p.binaries, env);
    e.available = found.has_value();
    e.path = found ? lossy_utf8(found->native()) : "";
    e.command = found ? e.path : std::string(p.binaries.front());
    e.defaultArgs = found ? std::string(p.args) : "";
    e.desktopAppFound = desktop_app_found(p, env);
    e.desktopAppName = e.desktopAppFound ? std::string(p.desktopLabel) : "";
    e.installPackage = p.npmPackage;
    e.installCommand = p.npmPackage.empty() ? "" : "npm install -g " + std::string(p.npmPackage);
    e.canAutoInstall = !p.npmPackage.empty() && install.npmOk();
    out.push_back(std::move(e));
  }
  return out;
}

LocalAiEnv detect_local_ai_env(std::string_view ollamaUrl, const AgentEnvironment& machine,
                               const AgentRunContext& ctx) {
  LocalAiEnv env;
  if (auto models = ollama_list_models(ollamaUrl, ctx.stop)) env.models = std::move(*models);
  env.installEnv = probe_install_env(machine, ctx);
  env.agents = agent_env_entries(env.installEnv, machine);
  env.ollamaOk = !env.models.empty();
  env.ollamaUrl = std::string(ollamaUrl);
  return env;
}

ordered_json local_ai_env_json(const LocalAiEnv& env) {
  ordered_json agents = ordered_json::array();
  for (const auto& a : env.agents) {
    ordered_json e;
    e["id"] = a.id;
    e["name"] = a.name;
    e["protocol"] = a.protocol;
    e["summary"] = a.summary;
    e["command"] = a.command;
    e["path"] = a.path;
    e["available"] = a.available;
    e["defaultArgs"] = a.defaultArgs;
    e["desktopAppFound"] = a.desktopAppFound;
    e["desktopAppName"] = a.desktopAppName;
    e["installPackage"] = a.installPackage;
    e["installCommand"] = a.installCommand;
    e["canAutoInstall"] = a.canAutoInstall;
    agents.push_back(std::move(e));
  }
  ordered_json install;
  install["nodeOk"] = env.installEnv.nodeOk();
  install["nodeVersion"] = env.installEnv.nodeVersion ? ordered_json(*env.installEnv.nodeVersion) : ordered_json();
  install["npmOk"] = env.installEnv.npmOk();
  install["npmPath"] = env.installEnv.npmPath ? ordered_json(*env.installEnv.npmPath) : ordered_json();
  ordered_json out;
  out["ollamaOk"] = env.ollamaOk;
  out["ollamaUrl"] = env.ollamaUrl;
  out["models"] = env.models;
  out["agents"] = std::move(agents);
  out["installEnv"] = std::move(install);
  return out;
}

namespace {

// How each terminal takes the command to run: the words before it.
struct TerminalKind {
  std::string_view name;
  std::vector<std::string_view> before;
};
const std::vector<TerminalKind>& terminal_kinds() {
  static const std::vector<TerminalKind> kinds = {
      {"x-terminal-emulator", {"-e"}},
      {"gnome-terminal", {"--"}},
      {"konsole", {"-e"}},
      {"xfce4-terminal", {"-x"}},
      {"kitty", {}},
      {"alacritty", {"-e"}},
      {"foot", {}},
      {"wezterm", {"start", "--"}},
      {"tilix", {"-e"}},
      {"xterm", {"-e"}},
  };
  return kinds;
}

std::vector<std::string> with_command(const std::filesystem::path& terminal,
                                      const std::vector<std::string_view>& before,
                                      const std::vector<std::string>& command) {
  std::vector<std::string> argv{terminal.string()};
  argv.insert(argv.end(), before.begin(), before.end());
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

}  // namespace

std::vector<std::string> terminal_argv(const AgentEnvironment& env, const std::vector<std::string>& command) {
  if (env.terminal) {
    const std::string chosen(trim_unicode(*env.terminal));
    std::optional<std::filesystem::path> found;
    if (chosen.starts_with("/")) {
      struct stat st {};
      if (::stat(chosen.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) found = chosen;
    } else {
      found = find_executable(chosen, env);
    }
    if (found) {
      // A terminal of the table keeps its own way; any other takes "-e", as most do.
      std::vector<std::string_view> before{"-e"};
      for (const auto& k : terminal_kinds())
        if (k.name == found->filename().string()) before = k.before;
      return with_command(*found, before, command);
    }
  }
  for (const auto& k : terminal_kinds())
    if (auto found = find_executable(k.name, env)) return with_command(*found, k.before, command);
  return {};
}

std::optional<AgentLoginPlan> agent_login_plan(std::string_view agentId, const AgentEnvironment& env) {
  std::string id(trim_unicode(agentId));
  for (char& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const AgentPreset* preset = find_agent_preset(id);
  if (!preset) return std::nullopt;
  const bool kimi = preset->id == "kimi";
  AgentLoginPlan plan;
  plan.shown = std::string(preset->binaries.front()) + (kimi ? " login" : "");
  const std::string program = resolve_agent_command(*preset, "", env);
  std::vector<std::string> command{program};
  if (kimi) command.emplace_back("login");
  plan.argv = terminal_argv(env, command);
  return plan;
}

}  // namespace tide
