#pragma once
// Probes whose answers are scripted, for tests and the development harness.
// Probe names are the harness's: idleMs, screenLocked, cpuTicks,
// frontmostApp, onBattery, lowPower, displays, dark, micInUse,
// audioOutActive, cameraInUse, fullscreenWindow, meetingWindow.
//
// Values by name (null always makes the probe fail, which gives the probe's
// failure answer):
//   idleMs            whole ms >= 0
//   cpuTicks          [user, system, idle, nice] or {"user":…, "system":…, "idle":…, "nice":…}
//   frontmostApp      text
//   displays          {"count": N, "builtinOnly": bool or null} or a bare count N
//   every other name  bool (onBattery true/false for yes/no)
// Until scripted, the desktop looks like: idle 0 ms, nothing locked, no CPU
// reading, no front application, power source unknown, one display of
// unknown kind, light appearance, no device in use, no full-screen window,
// a readable window list without meetings.

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/probes.h"

namespace tide {

class FakeProbes final : public Probes {
 public:
  // Sets one probe's answer. An error text for an unknown name or a value
  // of the wrong shape; the answer is then left as it was.
  std::expected<void, std::string> set(std::string_view name, const nlohmann::json& value);
  // Sets every member of an object; nothing changes when one is wrong.
  std::expected<void, std::string> apply(const nlohmann::json& answers);

  // How often the probe of that name was asked.
  std::uint64_t calls(std::string_view name) const;
  // The display frame of the latest full-screen question.
  std::optional<ScreenFrame> last_fullscreen_frame() const;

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
  struct Answers {
    std::optional<std::int64_t> idleMs = 0;
    std::optional<bool> screenLocked = false;
    std::optional<CpuTicks> cpuTicks;
    std::optional<std::string> frontmostApp;
    TriState onBattery = TriState::unknown;
    std::optional<bool> lowPower = false;
    DisplaySummary displays = kUnknownDisplays;
    std::optional<bool> dark = false;
    std::optional<bool> micInUse = false;
    std::optional<bool> audioOutActive = false;
    std::optional<bool> cameraInUse = false;
    std::optional<bool> fullscreenWindow = false;
    std::optional<bool> meetingWindow = false;
  };

  static std::expected<void, std::string> set_into(Answers& answers, std::string_view name,
                                                   const nlohmann::json& value);
  void count(std::string_view name);

  mutable std::mutex mutex_;
  Answers answers_;
  std::map<std::string, std::uint64_t, std::less<>> calls_;
  std::optional<ScreenFrame> lastFullscreenFrame_;
};

}  // namespace tide
