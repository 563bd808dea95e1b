#include "commands/dispatcher.h"

#include <cstdio>
#include <exception>

#include "host/task_pool.h"

namespace tide {

std::expected<Args, std::string> read_args(const CommandSpec& spec, const Call& call) {
  std::vector<ArgValue> values;
  values.reserve(spec.args.size());
  for (const auto& a : spec.args) {
    auto push = [&](auto result) -> std::optional<std::string> {
      if (!result) return result.error();
      using V = std::decay_t<decltype(*result)>;
      if constexpr (requires { result->has_value(); } && !std::is_same_v<V, nlohmann::json>) {
        if (result->has_value())
          values.emplace_back(std::move(**result));
        else
          values.emplace_back(std::monostate{});
      } else {
        values.emplace_back(std::move(*result));
      }
      return std::nullopt;
    };
    std::optional<std::string> err;
    switch (a.kind) {
      case ArgKind::Text: err = push(arg_read_text(call, a.key)); break;
      case ArgKind::OptText: err = push(arg_read_optional_text(call, a.key)); break;
      case ArgKind::Bool: err = push(arg_read_bool(call, a.key)); break;
      case ArgKind::OptBool: err = push(arg_read_optional_bool(call, a.key)); break;
      case ArgKind::U32: err = push(arg_read_u32(call, a.key)); break;
      case ArgKind::OptU32: err = push(arg_read_optional_u32(call, a.key)); break;
      case ArgKind::I64: err = push(arg_read_i64(call, a.key)); break;
      case ArgKind::OptI64: err = push(arg_read_optional_i64(call, a.key)); break;
      case ArgKind::F64: err = push(arg_read_f64(call, a.key)); break;
      case ArgKind::CareTypes: err = push(arg_read_care_types(call, a.key)); break;
      case ArgKind::CareType: err = push(arg_read_care_type(call, a.key)); break;
      case ArgKind::Json: err = push(arg_read_json(call, a.key)); break;
      case ArgKind::OptJson: err = push(arg_read_optional_json(call, a.key)); break;
    }
    if (err) return std::unexpected(*err);
  }
  return Args(std::move(values));
}

CommandReply run_command(const CommandSpec& spec, CommandEnv& env, const Call& call) {
  if ((spec.needs & NeedsHost) && !env.host) return CommandReply::reject(missing_state_text(spec.name, "host"));
  if ((spec.needs & NeedsState) && !env.state) return CommandReply::reject(missing_state_text(spec.name, "state"));
  if ((spec.needs & NeedsApp) && !env.app) return CommandReply::reject(missing_state_text(spec.name, "app"));
  auto args = read_args(spec, call);
  if (!args) return CommandReply::reject(args.error());
  return spec.body(env, *args);
}

bool Dispatcher::invoke(Call call, ReplyFn reply) {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  if (!spec->async) {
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
  if (waits_on_outside_service(spec->name))
    pool_.submit_outside(std::move(job));
  else
    pool_.submit(std::move(job));
  return true;
}

CommandReply not_available(std::string_view command) {
  return CommandReply::reject("「" + std::string(command) + "」暂不可用：此版本尚未提供该功能");
}

}  // namespace tide
