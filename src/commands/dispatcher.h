// The page's one door: a command name, a JSON object of arguments, one reply.
// Names match exactly; each command declares its arguments (read in order,
// the first bad one rejects the call before anything is touched) and whether
// it runs at once or as a task on the pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/args.h"

namespace tide {

class Host;
class ShellPort;
class TaskPool;
struct UpdaterState;  // later work

// What a command can reach. A null member is "not registered" and rejects
// the commands that need it.
struct CommandEnv {
  std::shared_ptr<Host> host;
  std::shared_ptr<UpdaterState> state;
  ShellPort* app = nullptr;
};

// A reply as the page receives it: ok with a JSON value, or a rejection
// carrying a JSON value (a string; a list of strings for one command).
struct CommandReply {
  bool ok = true;
  std::string json;  // serialised JSON text
  // Written by the snapshot writer: valid JSON, so the bridge does not check
  // it again (megabytes with a year of records).
  bool snapshot = false;

  static CommandReply value(const nlohmann::json& v) { return {true, v.dump()}; }
  static CommandReply raw(std::string text) { return {true, std::move(text)}; }
  static CommandReply whole_snapshot(std::string text) {
    const bool written = !text.empty();
    return {true, std::move(text), written};
  }
  static CommandReply null() { return {true, "null"}; }
  static CommandReply reject(std::string_view text) { return {false, nlohmann::json(std::string(text)).dump()}; }
  static CommandReply reject_value(const nlohmann::json& v) { return {false, v.dump()}; }
};

enum class ArgKind : uint8_t {
  Text, OptText, Bool, OptBool, U32, OptU32, I64, OptI64, F64, CareTypes, CareType, Json, OptJson
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

using ArgValue = std::variant<std::monostate, std::string, bool, uint32_t, int64_t, double, std::vector<CareTypeArg>,
                              CareTypeArg, nlohmann::json>;

// The arguments of one call, read in declaration order.
class Args {
 public:
  explicit Args(std::vector<ArgValue> values) : values_(std::move(values)) {}
  const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
  std::optional<std::string> opt_text(std::size_t i) const { return opt<std::string>(i); }
  bool boolean(std::size_t i) const { return std::get<bool>(values_.at(i)); }
  std::optional<bool> opt_bool(std::size_t i) const { return opt<bool>(i); }
  uint32_t u32(std::size_t i) const { return std::get<uint32_t>(values_.at(i)); }
  std::optional<uint32_t> opt_u32(std::size_t i) const { return opt<uint32_t>(i); }
  int64_t i64(std::size_t i) const { return std::get<int64_t>(values_.at(i)); }
  std::optional<int64_t> opt_i64(std::size_t i) const { return opt<int64_t>(i); }
  double f64(std::size_t i) const { return std::get<double>(values_.at(i)); }
  const std::vector<CareTypeArg>& care_types(std::size_t i) const {
    return std::get<std::vector<CareTypeArg>>(values_.at(i));
  }
  CareTypeArg care_type(std::size_t i) const { return std::get<CareTypeArg>(values_.at(i)); }
  const nlohmann::json& json(std::size_t i) const { return std::get<nlohmann::json>(values_.at(i)); }
  std::optional<nlohmann::json> opt_json(std::size_t i) const { return opt<nlohmann::json>(i); }

 private:
  template <class T>
  std::optional<T> opt(std::size_t i) const {
    const auto& v = values_.at(i);
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    return std::get<T>(v);
  }
  std::vector<ArgValue> values_;
};

// Which managed state a command needs before its arguments are read.
enum Needs : uint8_t { NeedsNone = 0, NeedsHost = 1, NeedsState = 2, NeedsApp = 4 };

using CommandBody = CommandReply (*)(CommandEnv& env, const Args& args);

struct CommandSpec {
  std::string_view name;
  bool async;
  uint8_t needs;
  std::vector<ArgSpec> args;
  CommandBody body;
};

// The whole catalogue, in a fixed order.
const std::vector<CommandSpec>& command_catalogue();
const CommandSpec* find_command(std::string_view name);
// Asynchronous commands that wait on an outside service (an AI, a place or
// weather service, the update server): they run on the pool's outside lane.
bool waits_on_outside_service(std::string_view name);

// Reads the declared arguments; the first failure is the rejection text.
std::expected<Args, std::string> read_args(const CommandSpec& spec, const Call& call);

// Runs one command to completion on the calling thread (state lookup,
// arguments, body).
CommandReply run_command(const CommandSpec& spec, CommandEnv& env, const Call& call);

using ReplyFn = std::function<void(CommandReply)>;

class Dispatcher {
 public:
  Dispatcher(CommandEnv env, TaskPool& pool) : env_(std::move(env)), pool_(pool) {}
  // Handled: the reply is sent exactly once (now, or later from a task).
  // Not handled (unknown name): nothing is sent; the caller answers with
  // unknown_command_text.
  bool invoke(Call call, ReplyFn reply);
  CommandEnv& env() { return env_; }

 private:
  CommandEnv env_;
  TaskPool& pool_;
};

// The rejection of a command whose body is not available in this build.
CommandReply not_available(std::string_view command);

}  // namespace tide
