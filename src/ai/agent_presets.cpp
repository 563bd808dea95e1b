// The preset table and the choice of a preset and its program.
#include <algorithm>

#include "ai/agents.h"
#include "core/text.h"

namespace tide {

namespace {

using sv = std::string_view;

constexpr std::array<sv, 1> kClaudeBin{"claude"};
constexpr std::array<sv, 1> kKimiBin{"kimi"};
constexpr std::array<sv, 1> kDshBin{"dsh"};
constexpr std::array<sv, 2> kQoderBin{"qodercli", "qoder"};
constexpr std::array<sv, 1> kCodebuddyBin{"codebuddy"};
constexpr std::array<sv, 1> kCodexBin{"codex"};
constexpr std::array<sv, 1> kGeminiBin{"gemini"};
constexpr std::array<sv, 1> kOpencodeBin{"opencode"};
constexpr std::array<sv, 1> kGooseBin{"goose"};

constexpr std::array<sv, 1> kDshApps{"DeepSeek Harness.app"};
constexpr std::array<sv, 1> kDshDirs{".dsh"};
constexpr std::array<sv, 3> kQoderApps{"Qoder.app", "Qoder CN.app", "Qoder IDE.app"};
constexpr std::array<sv, 1> kQoderDirs{".qoder"};
constexpr std::array<sv, 4> kCodebuddyApps{"WorkBuddy.app", "WorkBuddy AI.app", "CodeBuddy CN.app", "CodeBuddy.app"};

const std::array<AgentPreset, 9> kPresets{{
    {"claude",
     "Claude Code",
     "headless",
     "复用本机已登录的 Claude Code，免填 API Key",
     kClaudeBin,
     "-p --output-format text --no-session-persistence --tools \"\" --system-prompt <system>",
     "@anthropic-ai/claude-code",
     {},
     {},
     ""},
    {"kimi",
     "Kimi Code",
     "acp",
     "复用本机已登录的 Kimi Code，走标准 ACP 只读对话；ACP 不可用时提示词只能作为命令行参数传入，本机其他用户可能看到",
     kKimiBin,
     "acp",
     "",
     {},
     {},
     ""},
    {"deepseek", "DeepSeek Harness", "acp",
     "连接本机 DeepSeek Harness（dsh），走标准 ACP 协议；ACP "
     "不可用时提示词只能作为命令行参数传入，本机其他用户可能看到",
     kDshBin, "--profile acp", "@deepseek-ai/dsh", kDshApps, kDshDirs, "DeepSeek Harness 桌面端"},
    {"qoder", "Qoder CLI", "acp",
     "与 Qoder 桌面端共用登录态，走标准 ACP 协议；ACP 不可用时提示词只能作为命令行参数传入，本机其他用户可能看到",
     kQoderBin, "--acp", "@qoder-ai/qodercli", kQoderApps, kQoderDirs, "Qoder 桌面端"},
    {"codebuddy",
     "WorkBuddy / CodeBuddy",
     "headless",
     "腾讯 WorkBuddy / CodeBuddy 官方伴生 CLI，免填 API Key",
     kCodebuddyBin,
     "-p --output-format text --no-session-persistence --tools \"\"",
     "@tencent-ai/codebuddy-code",
     kCodebuddyApps,
     {},
     "WorkBuddy / CodeBuddy 桌面端"},
    {"codex",
     "Codex CLI",
     "headless",
     "复用本机已登录的 Codex CLI，在只读沙箱里回答",
     kCodexBin,
     "exec --skip-git-repo-check --sandbox read-only -",
     "@openai/codex",
     {},
     {},
     ""},
    {"gemini",
     "Gemini CLI",
     "acp",
     "复用本机已登录的 Gemini CLI，走标准 ACP 只读对话",
     kGeminiBin,
     "--acp",
     "@google/gemini-cli",
     {},
     {},
     ""},
    {"opencode",
     "OpenCode",
     "acp",
     "复用本机已登录的 OpenCode，走标准 ACP 只读对话；ACP 不可用时提示词只能作为命令行参数传入，本机其他用户可能看到",
     kOpencodeBin,
     "acp",
     "opencode-ai",
     {},
     {},
     ""},
    {"goose",
     "Goose",
     "headless",
     "复用本机已登录的 Goose，以无会话只读模式回答",
     kGooseBin,
     "run --no-session -i -",
     "",
     {},
     {},
     ""},
}};

bool iequals(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The trimmed command's last path component, in ASCII lower case.
std::string command_name(std::string_view configured) {
  std::string_view t = trim_unicode(configured);
  const auto slash = t.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < t.size()) t = t.substr(slash + 1);
  return ascii_lower(t);
}

bool under_qoder_entry(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path.find("/.qoder/entry/") != std::string::npos;
}

}  // namespace

std::span<const AgentPreset> agent_presets() { return kPresets; }

const AgentPreset* find_agent_preset(std::string_view id) {
  for (const auto& p : kPresets)
    if (p.id == id) return &p;
  return nullptr;
}

std::optional<std::string> auto_agent_preset_id(const AiSettings& s) {
  const std::string_view preset = trim_unicode(s.agentPreset);
  if (!preset.empty()) {
    for (const auto& p : kPresets)
      if (iequals(preset, p.id)) return std::string(p.id);
    return std::nullopt;
  }
  if (trim_unicode(s.agentCommand).empty()) return std::nullopt;
  const std::string name = command_name(s.agentCommand);
  if (name == "workbuddy" || name == "workbuddy-acp-bridge") return "codebuddy";
  for (const auto& p : kPresets)
    for (sv bin : p.binaries)
      if (name.find(bin) != std::string::npos) return std::string(p.id);
  return std::nullopt;
}

std::optional<std::filesystem::path> resolve_agent_binary(std::span<const std::string_view> binaries,
                                                          const AgentEnvironment& env) {
  for (sv bin : binaries) {
    auto found = find_executable(bin, env);
    if (!found) continue;
    if (bin == "qoder" && under_qoder_entry(found->string())) continue;
    return found;
  }
  return std::nullopt;
}

std::string resolve_agent_command(const AgentPreset& preset, std::string_view configured, const AgentEnvironment& env) {
  const std::string_view trimmed = trim_unicode(configured);
  if (!trimmed.empty()) {
    const std::string name = command_name(trimmed);
    bool accepted = false;
    for (sv bin : preset.binaries)
      if (name == bin || (name.size() > bin.size() && name.starts_with(bin) && name[bin.size()] == '.'))
        accepted = true;
    if (accepted && !(preset.id == "qoder" && under_qoder_entry(std::string(trimmed)))) return std::string(trimmed);
  }
  if (auto found = resolve_agent_binary(preset.binaries, env)) return found->string();
  return std::string(preset.binaries.front());
}

}  // namespace tide
