#include "commands/dispatcher.h"

#include <cstdio>
#include <exception>

#include "host/emit.h"
#include "host/task_pool.h"

namespace tide {

CommandReply run_command(const CommandSpec& spec, CommandEnv& env, const Call& call) {
  if ((spec.needs & NeedsHost) && !env.host) return CommandReply::reject(missing_state_text(spec.name, "host"));
  if ((spec.needs & NeedsState) && !env.state) return CommandReply::reject(missing_state_text(spec.name, "state"));
  if ((spec.needs & NeedsApp) && !env.app) return CommandReply::reject(missing_state_text(spec.name, "app"));
  std::optional<uint64_t> held;
  if (env.host && call.payload.is_object()) {
    const auto it = call.payload.find(kHeldSnapshotKey);
    if (it != call.payload.end() && it->is_number_unsigned()) held = it->get<uint64_t>();
  }
  if (!env.host || (!held && call.page.empty())) return spec.body(env, call);
  // A page that holds a snapshot is answered with what changed since: a
  // year of records is megabytes that it would otherwise read again per tap.
  // A page that shows no record list is answered without them.
  const bool lists = env.host->page_carries_records(call.page);
  ReplyBaseScope scope(*env.host, held, lists, call.page);
  CommandReply reply = spec.body(env, call);
  std::optional<std::string> patch = scope.take_patch();
  if (!reply.ok || !held) return reply;
  if (reply.json.empty()) {
    // The snapshot the command answered, written as the patch alone.
    if (patch) {
      CommandReply out{true, std::move(*patch), true};
      out.patch = true;
      return out;
    }
    return CommandReply::whole_snapshot(host_snapshot(*env.host).json);
  }
  if (reply.snapshot) {
    if (auto since = snapshot_reply_since(*env.host, *held, lists)) {
      reply.wholeSnapshot = std::move(reply.json);
      reply.json = std::move(*since);
      reply.patch = true;
    }
  }
  return reply;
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
