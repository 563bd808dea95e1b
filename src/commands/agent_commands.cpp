// Bodies of the local agent commands: detection, installation, its cancel
// and the login terminal.
#include "commands/command_bodies.h"
#include "host/ai/agent_ops.h"

namespace tide {

CommandReply body_ai_detect_local_env(CommandEnv& env, const Args& a) {
  return CommandReply::raw(ai_detect_local_env_run(*env.host, a.opt_text(0)).dump());
}

CommandReply body_ai_install_agent(CommandEnv& env, const Args& a) {
  auto r = ai_install_agent_run(*env.host, a.text(0), a.opt_bool(1));
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::raw(r->dump());
}

CommandReply body_ai_install_agent_cancel(CommandEnv& env, const Args&) {
  return CommandReply::value(ai_install_agent_cancel_apply(*env.host));
}

CommandReply body_ai_open_agent_login(CommandEnv& env, const Args& a) {
  auto r = ai_open_agent_login_apply(*env.host, a.text(0));
  if (!r) return CommandReply::reject(r.error());
  return CommandReply::value(*r);
}

}  // namespace tide
