// The preset runs, the configured command line, and the agent backends.
#include <algorithm>
#include <exception>

#include "ai/agents.h"
#include "core/text.h"

namespace tide {

namespace {

using Args = std::vector<std::string>;

class AgentBackend : public AiBackend {
 public:
  enum class Kind : unsigned char { autoChoice, acp, cli };
  AgentBackend(Kind kind, std::shared_ptr<ChildGroups> groups) : kind_(kind), groups_(std::move(groups)) {}

  AiReply ask(const AiRequest& r) override {
    const AgentRunContext ctx{r.stop, groups_.get()};
    try {
      switch (kind_) {
        case Kind::autoChoice:
          if (auto id = auto_agent_preset_id(r.settings))
            return run_local_agent(*id, r.settings, r.systemPrompt, r.userPrompt, ctx);
          if (!trim_unicode(r.settings.agentCommand).empty())
            return run_cli_agent_worker(r.settings, r.systemPrompt, r.userPrompt, ctx);
          return std::unexpected("还没有选择本机 Agent");
        case Kind::acp:
          return run_acp_agent(trim_unicode(r.settings.agentCommand), split_command_args(r.settings.agentArgs),
                               r.systemPrompt, r.userPrompt, r.limit, ctx);
        case Kind::cli:
          return run_cli_agent_worker(r.settings, r.systemPrompt, r.userPrompt, ctx);
      }
    } catch (const std::exception& e) {
      return std::unexpected("本机 Agent 任务未完成：" + std::string(e.what()));
    }
    return std::unexpected("本机 Agent 任务未完成：unknown transport");
  }

 private:
  Kind kind_;
  std::shared_ptr<ChildGroups> groups_;
};

}  // namespace

AgentRunPlan agent_run_plan(std::string_view presetId, std::string_view systemPrompt, std::string_view userPrompt) {
  const std::string prompt = agent_prompt(systemPrompt, userPrompt);
  AgentRunPlan plan;
  if (presetId == "claude") {
    plan.args = {"-p",
                 "--output-format",
                 "text",
                 "--no-session-persistence",
                 "--tools",
                 "",
                 "--system-prompt",
                 std::string(systemPrompt)};
    plan.input = std::string(userPrompt) + "\n\n" + std::string(kAgentOutputInstruction);
  } else if (presetId == "kimi") {
    plan.acpArgs = Args{"acp"};
    plan.args = {"-p", prompt, "--output-format", "text"};
  } else if (presetId == "deepseek") {
    plan.acpArgs = Args{"--profile", "acp"};
    plan.args = {"--profile", "headless", prompt};
  } else if (presetId == "qoder") {
    plan.acpArgs = Args{"--acp"};
    plan.args = {"-p", prompt};
  } else if (presetId == "codebuddy") {
    // The prompt (the user's words) goes on standard input wherever the agent
    // reads it there: a command line is readable by every local user.
    plan.args = {"-p", "--output-format", "text", "--no-session-persistence", "--tools", ""};
    plan.input = prompt;
  } else if (presetId == "codex") {
    plan.args = {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "-"};
    plan.input = prompt;
  } else if (presetId == "gemini") {
    plan.acpArgs = Args{"--acp"};
    plan.args = {};  // a piped standard input is its one-shot prompt
    plan.input = prompt;
  } else if (presetId == "opencode") {
    plan.acpArgs = Args{"acp"};
    plan.args = {"run", prompt};
  } else if (presetId == "goose") {
    plan.args = {"run", "--no-session", "-i", "-"};  // instructions read from standard input
    plan.input = prompt;
  }
  return plan;
}

AiReply run_local_agent(std::string_view presetId, const AiSettings& settings, std::string_view systemPrompt,
                        std::string_view userPrompt, const AgentRunContext& ctx) {
  const auto limit = ai_time_limit(settings.timeoutSec);
  const std::string wanted = ascii_lower(trim_unicode(presetId));
  const AgentPreset* preset = nullptr;
  for (const auto& p : agent_presets())
    if (p.id == wanted) preset = &p;
  if (!preset) return std::unexpected("不认识的 Agent 预设「" + std::string(presetId) + "」");
  const std::string program = resolve_agent_command(*preset, settings.agentCommand, AgentEnvironment::from_process());
  const AgentRunPlan plan = agent_run_plan(preset->id, systemPrompt, userPrompt);
  if (plan.acpArgs) {
    // The protocol first; its failure is never shown, the command line gets a limit of its own.
    if (auto answer = run_acp_agent(program, *plan.acpArgs, systemPrompt, userPrompt, limit, ctx)) return answer;
    if (ctx.stop && ctx.stop->load()) return std::unexpected("本机 Agent 没有正常结束");
  }
  return run_headless_agent(program, plan.args, plan.input, limit, ctx);
}

AiReply run_cli_agent_worker(const AiSettings& settings, std::string_view systemPrompt, std::string_view userPrompt,
                             const AgentRunContext& ctx) {
  const std::string program(trim_unicode(settings.agentCommand));
  if (program.empty()) return std::unexpected("还没有选择本机 Agent 命令");
  const std::string prompt = agent_prompt(systemPrompt, userPrompt);
  Args args = split_command_args(settings.agentArgs);
  const bool inline_prompt = std::any_of(
      args.begin(), args.end(), [](const std::string& a) { return a.find("{{prompt}}") != std::string::npos; });
  std::optional<std::string> input;
  if (inline_prompt) {
    constexpr std::string_view token = "{{prompt}}";
    for (auto& a : args) {
      std::string out;
      std::size_t pos = 0;
      for (std::size_t hit; (hit = a.find(token, pos)) != std::string::npos; pos = hit + token.size()) {
        out.append(a, pos, hit - pos);
        out += prompt;
      }
      out.append(a, pos);
      a = std::move(out);
    }
  } else {
    input = prompt;
  }
  // At least 1 s; and never past the 60 s that every AI request keeps to.
  const auto limit = std::chrono::seconds(std::clamp<uint32_t>(settings.timeoutSec, 1, 60));
  return run_headless_agent(program, args, input, limit, ctx);
}

void register_agent_backends(AiBackends& backends, std::shared_ptr<ChildGroups> groups) {
  backends.set(AiRoute::agentAuto, std::make_shared<AgentBackend>(AgentBackend::Kind::autoChoice, groups));
  backends.set(AiRoute::agentAcp, std::make_shared<AgentBackend>(AgentBackend::Kind::acp, groups));
  backends.set(AiRoute::agentCli, std::make_shared<AgentBackend>(AgentBackend::Kind::cli, std::move(groups)));
}

}  // namespace tide
