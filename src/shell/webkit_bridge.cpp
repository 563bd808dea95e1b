#include "shell/webkit_bridge.h"

#include <dlfcn.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace tide {

namespace {

// A reply is a JavaScript string made in this process's script context, whose collector
// seldom runs here: each whole snapshot answered (megabytes of text, twice that as a
// two-byte string) stayed resident for good, four or five of them once the windows had
// started. Collected once such a reply has been handed over. The collection is WebKit's
// own (exported, not part of its interface): another WebKit build without it collects later.
constexpr std::size_t kCollectAfterBytes = 1u << 20;

void collect_script_garbage(JSCContext* context) {
  using Collect = void (*)(JSCContext*, bool);
  static const auto collect =
      reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "_Z24jscContextGarbageCollectP11_JSCContextb"));
  if (collect) collect(context, false);
}

// The message's reply and its script context, held until the reply is given.
struct Pending {
  MainQueue::Handle queue;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool done = false;
  void finish(const std::string& text) {
    done = true;
    // Always in the message's own context: WebKit copies the value into its shared
    // one anyway, and a second short-lived context for a large reply made WebKit
    // free a buffer twice when two such replies were returned in a row.
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
    if (text.size() >= kCollectAfterBytes) collect_script_garbage(context);
  }
  ~Pending() {
    if (!done) finish(ipc_reply_text(std::unexpected(nlohmann::json("命令没有应答"))));
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

}  // namespace

void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const IpcResult& result) {
  webkit_script_message_reply_return_value(reply, jsc_value_new_string(context, ipc_reply_text(result).c_str()));
}

IpcReply reply_later(MainQueue::Handle queue, WebKitScriptMessageReply* reply, JSCContext* context,
                     std::function<void()> returned) {
  auto pending = std::shared_ptr<Pending>(
      new Pending{queue, webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))}, [](Pending* p) {
        // Destroyed on the main thread: WebKit objects are not thread-safe. A reply a
        // command worker drops at shutdown is answered before the windows go.
        const MainQueue::Handle q = p->queue;
        if (q.on_main_thread()) {
          delete p;
        } else {
          (void)q.post_release([p] { delete p; });
        }
      });
  return IpcReply([pending, returned = std::move(returned)](std::string text) mutable {
    if (!pending) return;
    const MainQueue::Handle q = pending->queue;
    auto give = [p = std::move(pending), text = std::move(text), returned = std::move(returned)] {
      if (p->done) return;
      p->finish(text);
      if (returned) returned();
    };
    if (q.on_main_thread()) {
      give();
    } else {
      (void)q.post(std::move(give));
    }
  });
}

GVariant* event_call_arguments(std::string_view event, std::string_view payloadJson) {
  // GVariant strings must be UTF-8; a stray byte becomes U+FFFD rather than an event
  // that is never delivered.
  const std::string_view text = payloadJson.empty() ? std::string_view("null") : payloadJson;
  gchar* payload = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  gchar* name = g_utf8_make_valid(event.data(), static_cast<gssize>(event.size()));
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&b, "{sv}", "e", g_variant_new_take_string(name));
  g_variant_builder_add(&b, "{sv}", "p", g_variant_new_take_string(payload));
  // WebKit only reads the arguments; they stay ours.
  return g_variant_ref_sink(g_variant_builder_end(&b));
}

}  // namespace tide
