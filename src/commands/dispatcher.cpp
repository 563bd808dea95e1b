#include "commands/dispatcher.h"

#include <cstdio>
#include <exception>

#include "host/task_pool.h"

namespace tide {

CommandReply run_command(const CommandSpec& spec, CommandEnv& env, const Call& call) {
  if ((spec.needs & NeedsHost) && !env.host) return CommandReply::reject(missing_state_text(spec.name, "host"));
  if ((spec.needs & NeedsState) && !env.state) return CommandReply::reject(missing_state_text(spec.name, "state"));
  if ((spec.needs & NeedsApp) && !env.app) return CommandReply::reject(missing_state_text(spec.name, "app"));
  return spec.body(env, call);
}

bool Dispatcher::invoke(Call call, ReplyFn reply) {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  if (spec->run == Run::now) {
    reply(run_command(*spec, env_, call));
    return true;
  }
  auto job = [this, spec, call = std::move(call), reply = std::move(reply)]() mutable {
    CommandReply r;
    try {
      r = run_command(*spec, env_, call);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[tide] command %s failed: %s\n", call.name.c_str(), e.what());
      r = CommandReply::reject(e.what());
    }
    reply(std::move(r));
  };
  if (spec->run == Run::outside)
    pool_.submit_outside(std::move(job));
  else
    pool_.submit(std::move(job));
  return true;
}

CommandReply not_available(std::string_view command) {
  return CommandReply::reject("「" + std::string(command) + "」暂不可用：此版本尚未提供该功能");
}

}  // namespace tide
