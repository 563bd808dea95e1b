#include "platform/linux_probes.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/linux_files.h"
#include "platform/window_rules.h"

namespace tide {

namespace {

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

LinuxProbeOptions LinuxProbeOptions::from_environment() {
  LinuxProbeOptions o;
  o.x11Display = env("DISPLAY");
  o.waylandSession = env("WAYLAND_DISPLAY").has_value() || env("XDG_SESSION_TYPE") == "wayland";
  o.buses = DbusAddresses::from_environment();
  o.soundServer = true;
  if (auto config = env("XDG_CONFIG_HOME"); config && config->starts_with('/'))
    o.configHome = config;
  else if (auto home = env("HOME"))
    o.configHome = *home + "/.config";
  o.gtkTheme = env("GTK_THEME");
  o.ownPid = static_cast<std::uint32_t>(::getpid());
  return o;
}

LinuxProbes::LinuxProbes(LinuxProbeOptions options)
    : options_(std::move(options)), fs_(options_.root), dbus_(options_.buses), camera_(fs_) {
  if (options_.x11Display) x11_ = std::make_unique<X11Desktop>(*options_.x11Display);
  if (options_.soundServer) pulse_ = std::make_unique<PulseStreams>(options_.soundServerAddress);
}

std::optional<SoundStreams> LinuxProbes::sound_streams() {
  std::lock_guard lock(mutex_);
  if (!pulse_) return std::nullopt;
  return pulse_->streams();
}

LinuxProbes::~LinuxProbes() = default;

std::expected<std::int64_t, std::string> LinuxProbes::read_idle_ms() {
  std::lock_guard lock(mutex_);
  // Under Wayland the X server only sees input sent to XWayland windows,
  // so its idle time would call a typing user idle: ask the compositor.
  if (!options_.waylandSession && x11_) {
    auto idle = x11_->idle_ms();
    if (idle) return idle;
  }
  if (auto idle = dbus_.compositor_idle_ms()) return *idle;
  return std::unexpected(std::string("no source of the user's idle time"));
}

bool LinuxProbes::is_screen_locked() {
  std::lock_guard lock(mutex_);
  if (dbus_.logind_locked() == true) return true;
  // Session lockers that do not report to logind still run a screensaver service.
  return dbus_.screensaver_active().value_or(false);
}

std::optional<CpuTicks> LinuxProbes::read_cpu_load_ticks() { return read_proc_stat_ticks(fs_); }

std::optional<std::string> LinuxProbes::frontmost_app_identity() {
  std::lock_guard lock(mutex_);
  if (!x11_) return std::nullopt;
  auto window = x11_->active_window();
  if (!window) return std::nullopt;
  return window_app_identity(*window);
}

TriState LinuxProbes::power_source_is_battery() { return read_power_supply_battery(fs_); }

bool LinuxProbes::is_low_power_mode() {
  std::lock_guard lock(mutex_);
  return dbus_.power_saver_active().value_or(false);
}

DisplaySummary LinuxProbes::online_display_summary() { return read_drm_display_summary(fs_); }

bool LinuxProbes::is_dark_appearance() {
  std::optional<bool> portal;
  std::optional<std::string> theme;
  {
    std::lock_guard lock(mutex_);
    portal = dbus_.portal_prefers_dark();
    if (!portal) theme = dbus_.portal_gtk_theme();
  }
  if (portal) return *portal;
  if (theme) return theme_name_is_dark(*theme);
  if (options_.gtkTheme) return theme_name_is_dark(*options_.gtkTheme);
  if (options_.configHome) {
    for (const char* file : {"/gtk-4.0/settings.ini", "/gtk-3.0/settings.ini"}) {
      if (auto text = fs_.read_text(*options_.configHome + file))
        if (auto dark = gtk_settings_prefer_dark(*text)) return *dark;
    }
  }
  return false;
}

// The sound server knows about streams the kernel never sees (Bluetooth
// headsets, network sinks); without one, the sound cards tell.
bool LinuxProbes::is_microphone_in_use() {
  if (auto streams = sound_streams()) return streams->recording;
  return read_asound_stream_running(fs_, PcmDirection::capture);
}

bool LinuxProbes::is_audio_output_active() {
  if (auto streams = sound_streams()) return streams->playing;
  return read_asound_stream_running(fs_, PcmDirection::playback);
}

bool LinuxProbes::is_camera_in_use() {
  std::lock_guard lock(cameraMutex_);
  return camera_.camera_in_use();
}

bool LinuxProbes::fullscreen_window_present(const ScreenFrame& display_frame) {
  std::lock_guard lock(mutex_);
  if (!x11_) return false;
  auto windows = x11_->client_windows();
  if (!windows) return false;
  for (const ClientWindow& w : *windows)
    if (covers_display(w, display_frame, options_.ownPid)) return true;
  return false;
}

std::optional<bool> LinuxProbes::meeting_window_scan() {
  std::optional<std::vector<ClientWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    if (!x11_) return std::nullopt;
    windows = x11_->client_windows();
  }
  if (!windows) return std::nullopt;
  MeetingWindows found = find_meeting_windows(*windows);
  if (found.overlay) return true;
  if (!found.app) return false;
  return is_microphone_in_use() || is_camera_in_use() || is_audio_output_active();
}

}  // namespace tide
