// Notifications reach the desktop's notification server on the session bus
// with the body escaped, since servers read the body as markup.
#include "shell/gtk_desktop.h"
#include "shell/gtk_shell.h"
#include "support.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// A notification server of our own on the test's private session bus. It
// answers on its own thread and connection: the shell's call is synchronous
// on the main thread, which therefore cannot serve it.
class FakeNotificationServer {
 public:
  FakeNotificationServer() {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return started_; });
  }
  ~FakeNotificationServer() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool owned() const { return owned_; }
  std::optional<std::string> summary() {
    std::lock_guard lock(mutex_);
    return summary_;
  }
  std::optional<std::string> body() {
    std::lock_guard lock(mutex_);
    return body_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    guint registration = 0;
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      bus = g_dbus_connection_new_for_address_sync(
          address,
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      g_free(address);
    }
    if (bus) {
      static const GDBusInterfaceVTable vtable{
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* call, gpointer data) {
            auto* self = static_cast<FakeNotificationServer*>(data);
            const std::string m = method;
            if (m == "GetCapabilities") {
              const gchar* caps[] = {"body", "body-markup", nullptr};
              g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
            } else if (m == "GetServerInformation") {
              g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "fake", "tide", "1", "1.2"));
            } else if (m == "Notify") {
              const gchar *summary = nullptr, *body = nullptr;
              g_variant_get_child(params, 3, "&s", &summary);
              g_variant_get_child(params, 4, "&s", &body);
              {
                std::lock_guard lock(self->mutex_);
                self->summary_ = summary;
                self->body_ = body;
              }
              g_dbus_method_invocation_return_value(call, g_variant_new("(u)", 1u));
            } else {
              g_dbus_method_invocation_return_value(call, nullptr);
            }
          },
          nullptr,
          nullptr,
          {}};
      registration = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (r) {
        guint32 reply = 0;
        g_variant_get(r, "(u)", &reply);
        owned_ = reply == 1;
        g_variant_unref(r);
      }
    }
    {
      std::lock_guard lock(mutex_);
      started_ = true;
    }
    ready_.notify_all();
    if (bus) g_main_loop_run(loop_);
    if (registration) g_dbus_connection_unregister_object(bus, registration);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  bool started_ = false;
  std::atomic<bool> owned_{false};
  GMainLoop* loop_ = nullptr;
  std::optional<std::string> summary_, body_;
};

TEST(Notifications, TheBodyReachesTheServerAsText) {
  FakeNotificationServer server;
  ASSERT_TRUE(server.owned()) << "no private session bus, or another notification server owns the name";
  ShellOptions o;
  o.assets = &fixture_assets();
  GtkShell shell(o);
  std::optional<std::expected<void, std::string>> sent;
  std::atomic<bool> done{false};
  // From another thread, as the tick sends them; the main loop runs here.
  std::thread sender([&] {
    sent = shell.notify("TideMark", "<b>喝水</b> & 远眺");
    done = true;
  });
  EXPECT_TRUE(test::spin_until([&] { return done.load(); }));
  sender.join();
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ(server.summary(), "TideMark");
  EXPECT_EQ(server.body(), "&lt;b&gt;喝水&lt;/b&gt; &amp; 远眺");
}

// The permission the page asks for is what the service answers: with none on the bus,
// there is nothing that could allow a notification.
TEST(Notifications, TheStateIsWhatTheServiceAnswers) {
  ShellOptions o;
  o.assets = &fixture_assets();
  GtkShell shell(o);
  GtkDesktop desktop(shell, [](int) {});
  EXPECT_EQ(desktop.notification_state(), "unsupported");
  FakeNotificationServer server;
  ASSERT_TRUE(server.owned()) << "no private session bus, or another notification server owns the name";
  EXPECT_EQ(desktop.notification_state(), "granted");
}

}  // namespace
}  // namespace tide
