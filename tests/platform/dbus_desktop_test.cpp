// The D-Bus side of the probes against a private dbus-daemon on which this
// test plays logind, a screensaver, the compositor, power-profiles-daemon and
// the desktop portal.
#include "platform/dbus_desktop.h"

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_dir.h"
#include "platform/linux_probes.h"

extern char** environ;

namespace tide {
namespace {

using namespace std::chrono_literals;
using testing::FixtureDir;

constexpr const char* kXml = R"(<node>
  <interface name='org.freedesktop.login1.Session'>
    <property name='LockedHint' type='b' access='read'/>
  </interface>
  <interface name='org.freedesktop.ScreenSaver'>
    <method name='GetActive'><arg type='b' direction='out'/></method>
    <method name='GetSessionIdleTime'><arg type='u' direction='out'/></method>
  </interface>
  <interface name='org.gnome.Mutter.IdleMonitor'>
    <method name='GetIdletime'><arg type='t' direction='out'/></method>
  </interface>
  <interface name='net.hadess.PowerProfiles'>
    <property name='ActiveProfile' type='s' access='read'/>
  </interface>
  <interface name='org.freedesktop.portal.Settings'>
    <method name='ReadOne'>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>
    </method>
    <method name='Read'>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>
    </method>
  </interface>
</node>)";

// What the pretend services answer; none: the service fails the call.
struct Answers {
  std::optional<bool> lockedHint;
  std::optional<bool> screensaverActive;
  std::optional<std::uint32_t> sessionIdleTime;
  std::optional<std::uint64_t> mutterIdle;
  bool mutterStalls = false;  // never answers
  std::optional<std::string> profile;
  std::optional<std::uint32_t> colorScheme;
  bool portalHasReadOne = true;  // older portals only have Read
  std::optional<std::string> gtkTheme;
};

class FakeServices {
 public:
  explicit FakeServices(const std::string& address) {
    std::promise<bool> ready;
    auto registered = ready.get_future();
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    ok_ = registered.get();
  }
  ~FakeServices() {
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  void set(const Answers& a) {
    std::lock_guard lock(mutex_);
    answers_ = a;
  }

 private:
  Answers answers() {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                                GError** error, gpointer self) {
    Answers a = static_cast<FakeServices*>(self)->answers();
    if (std::string_view(property) == "LockedHint" && a.lockedHint) return g_variant_new_boolean(*a.lockedHint);
    if (std::string_view(property) == "ActiveProfile" && a.profile) return g_variant_new_string(a.profile->c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "not available");
    return nullptr;
  }

  static void method_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeServices*>(self_ptr);
    Answers a = self->answers();
    std::string_view m = method;
    auto fail = [&] {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no");
    };
    if (m == "GetActive" && a.screensaverActive)
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", *a.screensaverActive));
    if (m == "GetSessionIdleTime" && a.sessionIdleTime)
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", *a.sessionIdleTime));
    if (m == "GetIdletime" && a.mutterStalls) {
      self->stalled_.push_back(invocation);  // answered when the test ends
      return;
    }
    if (m == "GetIdletime" && a.mutterIdle)
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", *a.mutterIdle));
    if (m == "ReadOne" || m == "Read") {
      if (m == "ReadOne" && !a.portalHasReadOne) return fail();
      const char* ns = nullptr;
      const char* key = nullptr;
      g_variant_get(parameters, "(&s&s)", &ns, &key);
      GVariant* value = nullptr;
      if (std::string_view(key) == "color-scheme" && a.colorScheme) value = g_variant_new_uint32(*a.colorScheme);
      if (std::string_view(key) == "gtk-theme" && a.gtkTheme) value = g_variant_new_string(a.gtkTheme->c_str());
      if (!value) return fail();
      // Read wraps the value in one more variant.
      if (m == "Read") value = g_variant_new_variant(value);
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    }
    fail();
  }

  void serve(const std::string& address, std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    std::vector<guint> ids;
    bool ok = conn && node;
    if (ok) {
      static const GDBusInterfaceVTable vtable{method_call, get_property, nullptr, {}};
      const std::pair<const char*, const char*> objects[] = {
          {"/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session"},
          {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
          {"/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor"},
          {"/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
          {"/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"},
      };
      for (const auto& [path, iface] : objects) {
        GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, iface);
        ids.push_back(g_dbus_connection_register_object(conn, path, info, &vtable, this, nullptr, nullptr));
        ok = ok && ids.back() != 0;
      }
      for (const char* name : {"org.freedesktop.login1", "org.freedesktop.ScreenSaver", "org.gnome.Mutter.IdleMonitor",
                               "net.hadess.PowerProfiles", "org.freedesktop.portal.Desktop"}) {
        GVariant* r = g_dbus_connection_call_sync(
            conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        ok = ok && r != nullptr;
        if (r) g_variant_unref(r);
      }
    }
    loop_ = g_main_loop_new(context, FALSE);
    ready.set_value(ok);
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* stalled : stalled_)
      g_dbus_method_invocation_return_error(stalled, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "ending");
    for (guint id : ids)
      if (id) g_dbus_connection_unregister_object(conn, id);
    if (node) g_dbus_node_info_unref(node);
    if (conn) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::atomic<GMainLoop*> loop_{nullptr};
  std::vector<GDBusMethodInvocation*> stalled_;
  std::mutex mutex_;
  Answers answers_;
  bool ok_ = false;
};

bool takes_connections(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return false;
  path.copy(addr.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

class PrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string socket = dir_.root().string() + "/bus";
    address_ = "unix:path=" + socket;
    std::vector<std::string> argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&daemon_, args[0], nullptr, nullptr, args.data(), environ), 0);
    // Ready once it takes connections: its socket file appears before it listens, and a
    // loaded machine has been seen to ask in between.
    bool listening = false;
    for (int i = 0; i < 500 && !listening; ++i) {
      if (i) std::this_thread::sleep_for(20ms);
      listening = takes_connections(socket);
    }
    ASSERT_TRUE(listening) << "dbus-daemon did not start";
  }
  void TearDown() override {
    services_.reset();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }
  FakeServices& services() {
    if (!services_) services_ = std::make_unique<FakeServices>(address_);
    return *services_;
  }
  DbusAddresses buses() const { return DbusAddresses{address_, address_, std::nullopt}; }

  FixtureDir dir_;
  std::string address_;
  pid_t daemon_ = -1;
  std::unique_ptr<FakeServices> services_;
};

TEST_F(PrivateBus, NobodyAnswersQuickly) {
  DbusDesktop desktop(buses());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(desktop.logind_locked(), std::nullopt);
  EXPECT_EQ(desktop.screensaver_active(), std::nullopt);
  EXPECT_EQ(desktop.compositor_idle_ms(), std::nullopt);
  EXPECT_EQ(desktop.power_saver_active(), std::nullopt);
  EXPECT_EQ(desktop.portal_prefers_dark(), std::nullopt);
  EXPECT_EQ(desktop.portal_gtk_theme(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "far below the 25 s default of a D-Bus call";
}

TEST_F(PrivateBus, ServicesAnswerTheProbes) {
  ASSERT_TRUE(services().ok());
  DbusDesktop desktop(buses());
  struct Case {
    const char* what;
    Answers answers;
    std::optional<bool> locked;
    std::optional<bool> screensaver;
    std::optional<std::int64_t> idle;
    std::optional<bool> powerSaver;
    std::optional<bool> dark;
    std::optional<std::string> theme;
  };
  Answers gnome;
  gnome.lockedHint = true;
  gnome.screensaverActive = true;
  gnome.mutterIdle = 4242;
  gnome.profile = "power-saver";
  gnome.colorScheme = 1;
  gnome.gtkTheme = "Adwaita";
  Answers light = gnome;
  light.lockedHint = false;
  light.screensaverActive = false;
  light.profile = "balanced";
  light.colorScheme = 2;
  Answers other;  // no Mutter, an older portal without a preference
  other.sessionIdleTime = 777;
  other.portalHasReadOne = false;
  other.colorScheme = 0;
  other.gtkTheme = "Yaru-dark";
  Answers oldPortalDark = other;
  oldPortalDark.colorScheme = 1;
  const Case cases[] = {
      {"a locked GNOME session", gnome, true, true, 4242, true, true, "Adwaita"},
      {"an unlocked light one", light, false, false, 4242, false, false, "Adwaita"},
      {"another desktop", other, std::nullopt, std::nullopt, 777, std::nullopt, std::nullopt, "Yaru-dark"},
      {"an older portal asking for dark", oldPortalDark, std::nullopt, std::nullopt, 777, std::nullopt, true,
       "Yaru-dark"},
  };
  for (const Case& c : cases) {
    services().set(c.answers);
    EXPECT_EQ(desktop.logind_locked(), c.locked) << c.what;
    EXPECT_EQ(desktop.screensaver_active(), c.screensaver) << c.what;
    EXPECT_EQ(desktop.compositor_idle_ms(), c.idle) << c.what;
    EXPECT_EQ(desktop.power_saver_active(), c.powerSaver) << c.what;
    EXPECT_EQ(desktop.portal_prefers_dark(), c.dark) << c.what;
    EXPECT_EQ(desktop.portal_gtk_theme(), c.theme) << c.what;
  }
}

TEST_F(PrivateBus, AMissingServiceIsAskedOnceThenWatchedUntilItAppears) {
  DbusDesktop desktop(buses());
  EXPECT_EQ(desktop.screensaver_active(), std::nullopt);
  EXPECT_EQ(desktop.power_saver_active(), std::nullopt);
  const std::uint64_t afterFirst = desktop.calls_sent();
  EXPECT_GT(afterFirst, 0u);
  for (int i = 0; i < 20; ++i) {  // twenty more seconds of ticks
    EXPECT_EQ(desktop.screensaver_active(), std::nullopt);
    EXPECT_EQ(desktop.power_saver_active(), std::nullopt);
  }
  EXPECT_EQ(desktop.calls_sent(), afterFirst) << "missing services are not asked again";

  // The services start: the bus says so, and the next probes ask them.
  Answers a;
  a.screensaverActive = true;
  a.profile = "power-saver";
  services().set(a);
  ASSERT_TRUE(services().ok());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::optional<bool> screensaver, saver;
  while (std::chrono::steady_clock::now() < deadline && (!screensaver || !saver)) {
    screensaver = desktop.screensaver_active();
    saver = desktop.power_saver_active();
    if (!screensaver || !saver) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(screensaver, true);
  EXPECT_EQ(saver, true);
}

TEST_F(PrivateBus, AStalledServiceCostsAtMostTheTimeOut) {
  ASSERT_TRUE(services().ok());
  Answers stalled;
  stalled.mutterStalls = true;
  stalled.sessionIdleTime = 1'500;
  services().set(stalled);
  DbusDesktop desktop(buses());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(desktop.compositor_idle_ms(), 1'500);
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 150ms);
  EXPECT_LT(spent, 3s);
}

TEST_F(PrivateBus, LinuxProbesUseTheSessionServices) {
  ASSERT_TRUE(services().ok());
  Answers a;
  a.lockedHint = false;        // logind does not know about this locker,
  a.screensaverActive = true;  // the screensaver does
  a.mutterIdle = 61'000;
  a.profile = "power-saver";
  a.colorScheme = 0;
  a.gtkTheme = "Adwaita-dark";
  services().set(a);
  FixtureDir root;
  LinuxProbeOptions o;
  o.root = root.root().string();
  o.buses = buses();
  o.waylandSession = true;
  o.x11Display = ":4999";  // under Wayland the X server is not asked
  LinuxProbes probes(o);
  EXPECT_EQ(probes.read_idle_ms(), 61'000);
  EXPECT_TRUE(probes.is_screen_locked());
  EXPECT_TRUE(probes.is_low_power_mode());
  EXPECT_TRUE(probes.is_dark_appearance());

  a.screensaverActive = false;
  a.colorScheme = 2;  // an explicit light preference wins over the theme name
  a.mutterIdle.reset();
  services().set(a);
  EXPECT_FALSE(probes.is_screen_locked());
  EXPECT_FALSE(probes.is_dark_appearance());
  EXPECT_FALSE(probes.read_idle_ms().has_value());
}

TEST(DbusAddresses, NeverAnAutolaunchAddress) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "autolaunch:", 1);
  FixtureDir runtime;
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  std::optional<std::string> keepRuntime = savedRuntime ? std::optional<std::string>(savedRuntime) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", runtime.root().c_str(), 1);
  EXPECT_EQ(DbusAddresses::from_environment().session, std::nullopt);
  if (keep)
    ::setenv("DBUS_SESSION_BUS_ADDRESS", keep->c_str(), 1);
  else
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (keepRuntime)
    ::setenv("XDG_RUNTIME_DIR", keepRuntime->c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tide
