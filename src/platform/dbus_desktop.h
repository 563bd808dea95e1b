#pragma once
// The D-Bus side of the probes: screen lock (logind, screensavers), idle time
// on Wayland desktops, power profiles and the desktop portal's appearance.
// Each bus is a private connection, opened on first use; every call waits at
// most 200 ms and never starts a service by activation. A service found
// missing is remembered and watched (NameOwnerChanged) instead of being asked
// again every second.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tide {

class DbusBus;

struct DbusAddresses {
  std::optional<std::string> session;  // none: no session bus
  std::optional<std::string> system;
  std::optional<std::string> sessionId;  // $XDG_SESSION_ID, for logind

  // From the environment, without ever asking for a bus to be launched.
  static DbusAddresses from_environment();
};

class DbusDesktop {
 public:
  explicit DbusDesktop(DbusAddresses addresses);
  ~DbusDesktop();
  DbusDesktop(const DbusDesktop&) = delete;
  DbusDesktop& operator=(const DbusDesktop&) = delete;

  // logind's LockedHint for this session; none when logind cannot tell.
  std::optional<bool> logind_locked();
  // A screensaver service's GetActive; none when no screensaver answers.
  std::optional<bool> screensaver_active();
  // Idle time from the compositor (GNOME's IdleMonitor, else the
  // ScreenSaver service of other desktops); none when neither answers.
  std::optional<std::int64_t> compositor_idle_ms();
  // power-profiles-daemon's active profile is "power-saver"; none when the
  // daemon does not answer.
  std::optional<bool> power_saver_active();
  // The portal's color-scheme: dark, light, or none (no preference or no
  // portal).
  std::optional<bool> portal_prefers_dark();
  // The GTK theme name the portal reports for GNOME desktops.
  std::optional<std::string> portal_gtk_theme();

  // Calls sent on the open buses so far (a service found missing is not
  // asked again until its name gains an owner).
  std::uint64_t calls_sent() const;

 private:
  DbusBus* session();
  DbusBus* system();

  struct Lazy {
    std::optional<std::string> address;
    std::unique_ptr<DbusBus> bus;
    std::chrono::steady_clock::time_point retryAt{};
  };
  DbusBus* open(Lazy& lazy);

  Lazy session_;
  Lazy system_;
  std::optional<std::string> sessionId_;
  std::optional<std::string> logindSessionPath_;
};

}  // namespace tide
