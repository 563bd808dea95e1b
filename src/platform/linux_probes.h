#pragma once
// The probes on a Linux desktop: X11 and D-Bus for what the session knows,
// /proc and /sys (below one root folder) for what the kernel knows. No probe
// starts a process; a question Linux cannot answer gets the failure answer.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/camera_watch.h"
#include "platform/dbus_desktop.h"
#include "platform/fs_root.h"
#include "platform/probes.h"
#include "platform/pulse_streams.h"
#include "platform/x11_desktop.h"

namespace tide {

struct LinuxProbeOptions {
  std::string root = "/";                         // every file read goes below it
  std::optional<std::string> x11Display;          // $DISPLAY; none: no X11
  bool waylandSession = false;                    // X11 there only sees XWayland clients
  DbusAddresses buses;                            // no addresses: no D-Bus
  bool soundServer = false;                       // ask the user's sound server about streams
  std::optional<std::string> soundServerAddress;  // none: the library's own search
  std::optional<std::string> configHome;          // the user's config folder (system path)
  std::optional<std::string> gtkTheme;            // $GTK_THEME
  std::uint32_t ownPid = 0;                       // our own windows never count as full screen

  static LinuxProbeOptions from_environment();
};

class LinuxProbes final : public Probes {
 public:
  explicit LinuxProbes(LinuxProbeOptions options);
  ~LinuxProbes() override;

  std::expected<std::int64_t, std::string> read_idle_ms() override;
  bool is_screen_locked() override;
  std::optional<CpuTicks> read_cpu_load_ticks() override;
  std::optional<std::string> frontmost_app_identity() override;
  TriState power_source_is_battery() override;
  bool is_low_power_mode() override;
  DisplaySummary online_display_summary() override;
  bool is_dark_appearance() override;
  bool is_microphone_in_use() override;
  bool is_audio_output_active() override;
  bool is_camera_in_use() override;
  bool fullscreen_window_present(const ScreenFrame& display_frame) override;
  std::optional<bool> meeting_window_scan() override;

 private:
  std::mutex mutex_;  // the X11 and D-Bus connections are used one call at a time
  LinuxProbeOptions options_;
  FsRoot fs_;
  std::unique_ptr<X11Desktop> x11_;
  DbusDesktop dbus_;
  std::unique_ptr<PulseStreams> pulse_;
  std::mutex cameraMutex_;
  CameraWatch camera_;

  std::optional<SoundStreams> sound_streams();
};

}  // namespace tide
