#pragma once
// The Linux probes that only read files: CPU counters, power supplies, DRM
// connectors, sound-card streams, camera handles and the GTK settings file.
// All paths go through an FsRoot so tests can point them at a fixture folder.

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs_root.h"
#include "platform/probes.h"

namespace tide {

// The first "cpu" line of /proc/stat as four counters: user, system (with
// irq, softirq and steal), idle (with iowait), nice. None when unreadable.
std::optional<CpuTicks> read_proc_stat_ticks(const FsRoot& fs);

// Whether the machine runs on battery, from /sys/class/power_supply. A
// machine that lists no power supply gives unknown.
TriState read_power_supply_battery(const FsRoot& fs);

// Connected and enabled display connectors of /sys/class/drm; built in are
// eDP, LVDS and DSI panels. kUnknownDisplays when none is listed.
DisplaySummary read_drm_display_summary(const FsRoot& fs);

enum class PcmDirection { playback, capture };
// A sound-card substream of that direction is running (/proc/asound). Sound
// servers hold the card open while any of their streams plays or records.
bool read_asound_stream_running(const FsRoot& fs, PcmDirection direction);

// Some process holds a /dev/video* device open (/proc/<pid>/fd).
bool read_camera_handle_open(const FsRoot& fs);

// The dark preference of a GTK settings.ini text: none when it says nothing
// about it, else whether it asks for a dark theme or names one.
std::optional<bool> gtk_settings_prefer_dark(std::string_view ini_text);
// A theme name such as "Adwaita-dark" or "Adwaita:dark" names a dark theme.
bool theme_name_is_dark(std::string_view theme);

}  // namespace tide
