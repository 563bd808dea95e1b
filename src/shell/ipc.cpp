#include "shell/ipc.h"

namespace tide {

namespace {

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string ipc_json_text(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::expected<IpcRequest, std::string> read_ipc_message(std::string_view body, std::string_view key,
                                                        std::string_view page_uri) {
  if (!is_app_uri(page_uri)) return std::unexpected("message from a page outside the app");
  nlohmann::json msg = nlohmann::json::parse(body, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return std::unexpected("malformed message");
  const auto k = msg.find("key");
  if (k == msg.end() || !k->is_string() || !same_key(k->get_ref<const std::string&>(), key)) {
    return std::unexpected("message without the invoke key");
  }
  const auto c = msg.find("command");
  if (c == msg.end() || !c->is_string() || c->get_ref<const std::string&>().empty()) {
    return std::unexpected("message without a command");
  }
  IpcRequest req{c->get<std::string>(), nlohmann::json::object()};
  const auto a = msg.find("args");
  if (a != msg.end() && !a->is_null()) {
    if (!a->is_object()) return std::unexpected("command arguments are not an object");
    req.args = std::move(*a);
  }
  return req;
}

std::string ipc_reply_text(const IpcResult& result) {
  nlohmann::json out = nlohmann::json::object();
  if (result) {
    out["ok"] = true;
    out["value"] = *result;
  } else {
    out["ok"] = false;
    out["error"] = result.error();
  }
  return ipc_json_text(out);
}

std::string ipc_reply_text(bool ok, std::string_view json) {
  std::string out;
  out.reserve(json.size() + 24);
  out += ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  out += json;
  out += '}';
  return out;
}

std::string bridge_script(std::string_view key) {
  // The key lives only in this closure; the page sees invoke and listen. Replies and
  // errors arrive as JSON text so their JSON type survives unchanged.
  std::string s = R"JS((function () {
  "use strict";
  if (window.top !== window || window.location.protocol !== "tide:") return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tide;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var KEY = )JS";
  s += ipc_json_text(nlohmann::json(std::string(key)));
  s += R"JS(;
  var listeners = new Map();
  function invoke(command, args) {
    var text;
    try {
      text = JSON.stringify({ key: KEY, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return post(text).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      throw r.error;
    });
  }
  function listen(event, cb) {
    var name = String(event);
    var set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    var entry = { cb: cb };
    set.add(entry);
    return Promise.resolve(function unlisten() { set.delete(entry); });
  }
  function deliver(message) {
    var set = listeners.get(message.event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try { entry.cb(message.payload); }
      catch (e) { console.error("tide: event listener failed", e); }
    });
  }
  Object.defineProperty(window, "__TIDE_IPC__", {
    value: Object.freeze({ invoke: invoke, listen: listen }), writable: false, configurable: false
  });
  Object.defineProperty(window, "__TIDE_IPC_DELIVER__", { value: deliver, writable: false, configurable: false });
})();
)JS";
  return s;
}

}  // namespace tide
