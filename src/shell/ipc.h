#pragma once
// The page bridge: the script every page of ours gets before it loads, the checks on
// each message it posts, and the texts that carry replies and events back.

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tide {

inline constexpr std::string_view kAppScheme = "tide";
inline constexpr std::string_view kAppOrigin = "tide://app";
inline constexpr std::string_view kIpcHandlerName = "tide";

// A command's answer: the reply value, or the error value the page receives unchanged
// (normally a string, sometimes a list of strings).
using IpcResult = std::expected<nlohmann::json, nlohmann::json>;

// A value as JSON text; a string that is not UTF-8 is written with U+FFFD in its place.
std::string ipc_json_text(const nlohmann::json& v);

// The text the bridge resolves or rejects with.
std::string ipc_reply_text(const IpcResult& result);
// The same for a value or error value that is JSON text already (it must be valid JSON).
std::string ipc_reply_text(bool ok, std::string_view json);

// Called exactly once, from any thread: with a value, or with JSON text already written
// (a whole snapshot), which goes to the page without being parsed and written again.
class IpcReply {
 public:
  IpcReply() = default;
  explicit IpcReply(std::function<void(std::string)> sendText) : send_(std::move(sendText)) {}
  void operator()(const IpcResult& result) const { send_(ipc_reply_text(result)); }
  void json_text(bool ok, std::string_view json) const { send_(ipc_reply_text(ok, json)); }

 private:
  std::function<void(std::string)> send_;
};
// The command dispatcher as the shell sees it: window label, command name, arguments.
using IpcHandler =
    std::function<void(const std::string& label, const std::string& command, nlohmann::json args, IpcReply reply)>;

struct IpcRequest {
  std::string command;
  nlohmann::json args;
};

// True for an address served by our own scheme (tide://app/...).
bool is_app_uri(std::string_view uri);

// Reads one posted message: refuses a page outside our scheme, a missing or wrong key
// and a malformed body. The refusal text is for diagnostics only.
std::expected<IpcRequest, std::string> read_ipc_message(std::string_view body, std::string_view key,
                                                        std::string_view page_uri);

// The bridge script with the key inside its closure. Defines window.__TIDE_IPC__ =
// { invoke(command, args) -> Promise, listen(event, cb(payload)) -> Promise<unlisten> }.
std::string bridge_script(std::string_view key);

// The body of the one function that hands an event to the page's listeners; it is called
// with the event's name as `e` and its payload's JSON text as `p`. The body never changes,
// so the engine compiles it once; a script with the payload written into it was compiled
// anew (and its code cached) for every snapshot.
inline constexpr std::string_view kDeliverBody =
    "window.__TIDE_IPC_DELIVER__ && window.__TIDE_IPC_DELIVER__({event: e, payload: JSON.parse(p)});";

}  // namespace tide
