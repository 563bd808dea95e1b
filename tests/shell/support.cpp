#include "support.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <thread>

namespace tide::test {

bool spin_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void spin_for(std::chrono::milliseconds time) {
  spin_until([] { return false; }, time);
}

std::expected<nlohmann::json, std::string> page_call(WebKitWebView* view, const std::string& body,
                                                     std::chrono::milliseconds limit) {
  // Shared with the callback: a call that times out here may still be
  // answered later, after this frame is gone.
  struct Result {
    bool done = false;
    std::expected<nlohmann::json, std::string> value = std::unexpected("no answer");
  };
  auto result = std::make_shared<Result>();
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<Result>> owner(static_cast<std::shared_ptr<Result>*>(data));
        Result& r = **owner;
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (!v) {
          r.value = std::unexpected(err ? err->message : "error");
          if (err) g_error_free(err);
        } else {
          char* s = jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr;
          r.value = s ? nlohmann::json::parse(s, nullptr, false) : nlohmann::json();
          g_free(s);
          g_object_unref(v);
        }
        r.done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!spin_until([&] { return result->done; }, limit)) return std::unexpected("page call timed out");
  return result->value;
}

}  // namespace tide::test
