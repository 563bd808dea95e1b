#include "platform/dbus_desktop.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <map>
#include <string_view>

namespace tide {

namespace {

constexpr int kCallTimeoutMs = 200;
// A bus that could not be reached is tried again after this long.
constexpr auto kRetryAfter = std::chrono::seconds(30);
constexpr auto kPumpEvery = std::chrono::milliseconds(250);

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct ConnectionClose {
  void operator()(GDBusConnection* c) const {
    g_dbus_connection_close_sync(c, nullptr, nullptr);
    g_object_unref(c);
  }
};

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

bool is_socket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// An address that would make GLib launch a bus daemon is not used.
std::optional<std::string> usable(std::optional<std::string> address) {
  if (address && address->find("autolaunch:") != std::string::npos) return std::nullopt;
  return address;
}

// Unwraps variants inside variants (older portals answer "Read" with v(v)).
Variant unbox(Variant value) {
  while (value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_VARIANT))
    value.reset(g_variant_get_variant(value.get()));
  return value;
}

}  // namespace

class DbusBus {
 public:
  explicit DbusBus(GDBusConnection* connection) : connection_(connection), context_(g_main_context_new()) {}
  ~DbusBus() {
    for (auto& [name, watch] : watches_)
      if (watch.subscription) g_dbus_connection_signal_unsubscribe(connection_.get(), watch.subscription);
    pump();
    connection_.reset();
    g_main_context_unref(context_);
  }
  DbusBus(const DbusBus&) = delete;
  DbusBus& operator=(const DbusBus&) = delete;

  bool closed() const { return g_dbus_connection_is_closed(connection_.get()); }
  std::uint64_t calls_sent() const { return callsSent_; }

  // One method call; its single reply value, unwrapped; none on any error.
  // A service found missing is not asked again until the bus says that its
  // name has an owner: the probes run every second, the desktop rarely
  // gains a service. `parameters` makes the call's arguments (or none), only
  // when the call is sent.
  template <class MakeParameters>
  Variant call(const char* name, const char* path, const char* interface, const char* method,
               MakeParameters&& parameters) {
    if (missing(name)) return nullptr;
    ++callsSent_;
    GError* raw = nullptr;
    Variant reply(g_dbus_connection_call_sync(connection_.get(), name, path, interface, method, parameters(), nullptr,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &raw));
    Error error(raw);
    if (!reply && error &&
        (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)))
      watch(name);
    if (!reply || g_variant_n_children(reply.get()) < 1) return nullptr;
    return unbox(Variant(g_variant_get_child_value(reply.get(), 0)));
  }

  Variant call(const char* name, const char* path, const char* interface, const char* method) {
    return call(name, path, interface, method, []() -> GVariant* { return nullptr; });
  }

  Variant property(const char* name, const char* path, const char* interface, const char* property) {
    return call(name, path, "org.freedesktop.DBus.Properties", "Get",
                [&] { return g_variant_new("(ss)", interface, property); });
  }

 private:
  struct Watch {
    guint subscription = 0;
    bool missing = false;
  };

  // Signals for the watches arrive on this object's own context, dispatched
  // here: no main loop of anyone else is needed.
  void pump() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // The watches' news is taken at most every kPumpEvery: one probe round
  // asks after several missing names, a poll for each would be waste.
  bool missing(const char* name) {
    auto it = watches_.find(name);
    if (it == watches_.end()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - pumpedAt_ >= kPumpEvery) {
      pumpedAt_ = now;
      pump();
    }
    return it->second.missing;
  }

  static void on_owner_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                               GVariant* parameters, gpointer data) {
    const char* owned = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    g_variant_get(parameters, "(&s&s&s)", &owned, &oldOwner, &newOwner);
    static_cast<Watch*>(data)->missing = !newOwner || !*newOwner;
  }

  void watch(const char* name) {
    Watch& w = watches_[name];  // map nodes stay put: the callback keeps its pointer
    w.missing = true;
    if (!w.subscription) {
      g_main_context_push_thread_default(context_);
      w.subscription = g_dbus_connection_signal_subscribe(
          connection_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
          "/org/freedesktop/DBus", name, G_DBUS_SIGNAL_FLAGS_NONE, &DbusBus::on_owner_changed, &w, nullptr);
      g_main_context_pop_thread_default(context_);
    }
    // The name may have gained its owner between the failed call and the
    // subscription: ask once now that nothing can be missed.
    GError* raw = nullptr;
    Variant owned(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
    Error error(raw);
    ++callsSent_;
    gboolean has = FALSE;
    if (owned) g_variant_get(owned.get(), "(b)", &has);
    if (has) w.missing = false;
  }

  std::unique_ptr<GDBusConnection, ConnectionClose> connection_;
  GMainContext* context_;
  std::map<std::string, Watch, std::less<>> watches_;
  std::chrono::steady_clock::time_point pumpedAt_{};
  std::uint64_t callsSent_ = 0;
};

DbusAddresses DbusAddresses::from_environment() {
  DbusAddresses out;
  out.session = usable(env("DBUS_SESSION_BUS_ADDRESS"));
  if (!out.session) {
    if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && is_socket(*runtime + "/bus"))
      out.session = "unix:path=" + *runtime + "/bus";
  }
  out.system = usable(env("DBUS_SYSTEM_BUS_ADDRESS"));
  if (!out.system) {
    for (const char* path : {"/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket"}) {
      if (is_socket(path)) {
        out.system = std::string("unix:path=") + path;
        break;
      }
    }
  }
  out.sessionId = env("XDG_SESSION_ID");
  return out;
}

DbusDesktop::DbusDesktop(DbusAddresses addresses) : sessionId_(std::move(addresses.sessionId)) {
  session_.address = std::move(addresses.session);
  system_.address = std::move(addresses.system);
}

DbusDesktop::~DbusDesktop() = default;

DbusBus* DbusDesktop::open(Lazy& lazy) {
  if (lazy.bus && lazy.bus->closed()) lazy.bus.reset();
  if (lazy.bus) return lazy.bus.get();
  if (!lazy.address) return nullptr;
  auto now = std::chrono::steady_clock::now();
  if (now < lazy.retryAt) return nullptr;
  GError* raw = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      lazy.address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw);
  Error error(raw);
  if (!connection) {
    lazy.retryAt = now + kRetryAfter;
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  lazy.bus = std::make_unique<DbusBus>(connection);
  return lazy.bus.get();
}

DbusBus* DbusDesktop::session() { return open(session_); }

std::uint64_t DbusDesktop::calls_sent() const {
  std::uint64_t n = 0;
  for (const Lazy* lazy : {&session_, &system_})
    if (lazy->bus) n += lazy->bus->calls_sent();
  return n;
}
DbusBus* DbusDesktop::system() { return open(system_); }

std::optional<bool> DbusDesktop::logind_locked() {
  DbusBus* bus = system();
  if (!bus) return std::nullopt;
  constexpr const char* kLogin = "org.freedesktop.login1";
  if (!logindSessionPath_) {
    // "auto" resolves to the caller's own session on current logind; an
    // explicit session id works on older ones too.
    if (sessionId_) {
      Variant path = bus->call(kLogin, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSession",
                               [&] { return g_variant_new("(s)", sessionId_->c_str()); });
      if (path && g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH))
        logindSessionPath_ = g_variant_get_string(path.get(), nullptr);
    }
    if (!logindSessionPath_) logindSessionPath_ = "/org/freedesktop/login1/session/auto";
  }
  Variant hint = bus->property(kLogin, logindSessionPath_->c_str(), "org.freedesktop.login1.Session", "LockedHint");
  if (!hint || !g_variant_is_of_type(hint.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(hint.get()) != FALSE;
}

std::optional<bool> DbusDesktop::screensaver_active() {
  DbusBus* bus = session();
  if (!bus) return std::nullopt;
  static constexpr std::array<std::array<const char*, 3>, 2> services{{
      {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
      {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
  }};
  for (const auto& [name, path, interface] : services) {
    Variant active = bus->call(name, path, interface, "GetActive");
    if (active && g_variant_is_of_type(active.get(), G_VARIANT_TYPE_BOOLEAN))
      return g_variant_get_boolean(active.get()) != FALSE;
  }
  return std::nullopt;
}

std::optional<std::int64_t> DbusDesktop::compositor_idle_ms() {
  DbusBus* bus = session();
  if (!bus) return std::nullopt;
  Variant mutter = bus->call("org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                             "org.gnome.Mutter.IdleMonitor", "GetIdletime");
  if (mutter && g_variant_is_of_type(mutter.get(), G_VARIANT_TYPE_UINT64)) {
    guint64 ms = g_variant_get_uint64(mutter.get());
    return ms > static_cast<guint64>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(ms);
  }
  // KDE's answer is in milliseconds.
  Variant other = bus->call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                            "org.freedesktop.ScreenSaver", "GetSessionIdleTime");
  if (other && g_variant_is_of_type(other.get(), G_VARIANT_TYPE_UINT32))
    return static_cast<std::int64_t>(g_variant_get_uint32(other.get()));
  return std::nullopt;
}

std::optional<bool> DbusDesktop::power_saver_active() {
  DbusBus* bus = system();
  if (!bus) return std::nullopt;
  static constexpr std::array<std::array<const char*, 2>, 2> daemons{{
      {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
      {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
  }};
  for (const auto& [name, path] : daemons) {
    Variant profile = bus->property(name, path, name, "ActiveProfile");
    if (profile && g_variant_is_of_type(profile.get(), G_VARIANT_TYPE_STRING))
      return std::string_view(g_variant_get_string(profile.get(), nullptr)) == "power-saver";
  }
  return std::nullopt;
}

namespace {

Variant portal_setting(DbusBus* bus, const char* ns, const char* key) {
  constexpr const char* kName = "org.freedesktop.portal.Desktop";
  constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  constexpr const char* kInterface = "org.freedesktop.portal.Settings";
  auto parameters = [&] { return g_variant_new("(ss)", ns, key); };
  if (Variant value = bus->call(kName, kPath, kInterface, "ReadOne", parameters)) return value;
  return bus->call(kName, kPath, kInterface, "Read", parameters);
}

}  // namespace

std::optional<bool> DbusDesktop::portal_prefers_dark() {
  DbusBus* bus = session();
  if (!bus) return std::nullopt;
  Variant scheme = portal_setting(bus, "org.freedesktop.appearance", "color-scheme");
  if (!scheme || !g_variant_is_of_type(scheme.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  switch (g_variant_get_uint32(scheme.get())) {
    case 1:
      return true;  // prefer dark
    case 2:
      return false;  // prefer light
    default:
      return std::nullopt;
  }
}

std::optional<std::string> DbusDesktop::portal_gtk_theme() {
  DbusBus* bus = session();
  if (!bus) return std::nullopt;
  Variant theme = portal_setting(bus, "org.gnome.desktop.interface", "gtk-theme");
  if (!theme || !g_variant_is_of_type(theme.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return std::string(g_variant_get_string(theme.get(), nullptr));
}

}  // namespace tide
