// The page's one door: a command name, a JSON object of arguments, one reply.
// Names match exactly; each command declares its arguments once, as a struct
// with a field table (read in table order, the first bad one rejects the call
// before anything is touched), and whether it runs at once or as a task.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // The page named the snapshot it holds and `json` is what changed since
  // (a "tide://snapshot-patch" payload); `wholeSnapshot` is then the whole
  // snapshot the command answered when it was written anyway (else empty).
  bool patch = false;
  std::string wholeSnapshot = {};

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

// Which managed state a command needs before its arguments are read.
enum Needs : uint8_t { NeedsNone = 0, NeedsHost = 1, NeedsState = 2, NeedsApp = 4 };

// How a command runs: at once on the calling thread, as a task on the pool,
// or as a task on the pool's lane for work that waits on an outside service
// (an AI, a place or weather service, the update server).
enum class Run : uint8_t { now, task, outside };

// One catalogue row, e.g.
//   {"snooze", Run::now, NeedsHost, &with_args<&body_snooze>}
// where body_snooze takes its arguments struct (see args.h), whose field table
// is the command's one declaration of its arguments.
struct CommandSpec {
  std::string_view name;
  Run run;
  unsigned needs;  // Needs flags
  // Reads the command's arguments, then runs its body.
  CommandReply (*body)(CommandEnv& env, const Call& call);
};

template <auto Body>
CommandReply with_args(CommandEnv& env, const Call& call);

// The whole catalogue, in a fixed order.
const std::vector<CommandSpec>& command_catalogue();
const CommandSpec* find_command(std::string_view name);

// The key under which a page names the version of the snapshot it holds in
// a command's arguments; a command that answers the snapshot then answers
// what changed since (snapshot_reply_since), or the whole when that snapshot
// is not known for certain.
inline constexpr std::string_view kHeldSnapshotKey = "$snapshot";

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

namespace dispatcher_detail {
template <class F>
struct BodyArgs;
template <class R>
struct BodyArgs<CommandReply (*)(CommandEnv&, const R&)> {
  using type = R;
};
}  // namespace dispatcher_detail

template <auto Body>
CommandReply with_args(CommandEnv& env, const Call& call) {
  using R = typename dispatcher_detail::BodyArgs<decltype(Body)>::type;
  static_assert(arg_table_sound<R>(), "each member of the arguments struct needs one entry with its own key");
  auto args = read_request<R>(call);
  if (!args) return CommandReply::reject(args.error());
  return Body(env, *args);
}

}  // namespace tide
