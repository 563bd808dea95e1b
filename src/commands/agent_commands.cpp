// Bodies of the local agent commands: detection, installation, its cancel
// and the login terminal.
#include "commands/command_groups.h"
#include "host/ai/agent_ops.h"

namespace tide {

namespace {

struct AiDetectLocalEnvArgs {
  std::optional<std::string> ollamaUrl;
  static constexpr auto fields = field_list(arg("ollamaUrl", &AiDetectLocalEnvArgs::ollamaUrl));
};

CommandReply body_ai_detect_local_env(CommandEnv& env, const AiDetectLocalEnvArgs& a) {
  return CommandReply::raw(ai_detect_local_env_run(*env.host, a.ollamaUrl).dump());
}

struct AiInstallAgentArgs {
  std::string agentId;
  std::optional<bool> useCnMirror;
  static constexpr auto fields =
      field_list(arg("agentId", &AiInstallAgentArgs::agentId), arg("useCnMirror", &AiInstallAgentArgs::useCnMirror));
};

CommandReply body_ai_install_agent(CommandEnv& env, const AiInstallAgentArgs& a) {
  auto r = ai_install_agent_run(*env.host, a.agentId, a.useCnMirror);
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::raw(r->dump());
}

CommandReply body_ai_install_agent_cancel(CommandEnv& env, const NoArgs&) {
  return CommandReply::value(ai_install_agent_cancel_apply(*env.host));
}

struct AiOpenAgentLoginArgs {
  std::string agentId;
  static constexpr auto fields = field_list(arg("agentId", &AiOpenAgentLoginArgs::agentId));
};

CommandReply body_ai_open_agent_login(CommandEnv& env, const AiOpenAgentLoginArgs& a) {
  auto r = ai_open_agent_login_apply(*env.host, a.agentId);
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::value(*r);
}

}  // namespace

void add_agent_commands(std::vector<CommandSpec>& out) {
  out.push_back({"ai_detect_local_env", Run::outside, NeedsHost, &with_args<&body_ai_detect_local_env>});
  out.push_back({"ai_install_agent", Run::outside, NeedsHost, &with_args<&body_ai_install_agent>});
  out.push_back({"ai_install_agent_cancel", Run::now, NeedsHost, &with_args<&body_ai_install_agent_cancel>});
  out.push_back({"ai_open_agent_login", Run::now, NeedsHost, &with_args<&body_ai_open_agent_login>});
}

}  // namespace tide
