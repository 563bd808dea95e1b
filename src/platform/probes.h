#pragma once
// The host's questions to the desktop. Each probe answers a plain value and
// folds its own failure into a defined answer (see each function), except
// `read_idle_ms`, whose error the caller turns into "activity unknown".
// No probe keeps shared state, shows anything or starts a process.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace tide {

enum class TriState : std::uint8_t { no, yes, unknown };

// A display's frame in logical points, top-left origin (the same numbers as
// the host's display rectangles; kept separate so the probes need no host
// header).
struct ScreenFrame {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;
};

// CPU time counters since boot; they only grow. A load is the difference of
// two readings.
struct CpuTicks {
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  std::uint64_t idle = 0;
  std::uint64_t nice = 0;

  friend bool operator==(const CpuTicks&, const CpuTicks&) = default;
};

struct DisplaySummary {
  std::uint8_t count = 1;                    // online displays, 1..16
  TriState builtinOnly = TriState::unknown;  // every one is built in

  friend bool operator==(const DisplaySummary&, const DisplaySummary&) = default;
};

// The answer of `online_display_summary` when no display can be listed.
inline constexpr DisplaySummary kUnknownDisplays{1, TriState::unknown};

class Probes {
 public:
  virtual ~Probes() = default;

  // Milliseconds since the last user input; an error text when no source
  // can tell (never 0 in that case: 0 would read as "active forever").
  virtual std::expected<std::int64_t, std::string> read_idle_ms() = 0;
  // Failure: false.
  virtual bool is_screen_locked() = 0;
  // Failure: none.
  virtual std::optional<CpuTicks> read_cpu_load_ticks() = 0;
  // Identity of the application in front (may be empty). Failure: none.
  virtual std::optional<std::string> frontmost_app_identity() = 0;
  // Failure or no power-source information: unknown.
  virtual TriState power_source_is_battery() = 0;
  // Failure: false.
  virtual bool is_low_power_mode() = 0;
  // Failure or no display: kUnknownDisplays.
  virtual DisplaySummary online_display_summary() = 0;
  // Failure: false.
  virtual bool is_dark_appearance() = 0;
  // Failure: false.
  virtual bool is_microphone_in_use() = 0;
  // Failure: false.
  virtual bool is_audio_output_active() = 0;
  // Failure: false.
  virtual bool is_camera_in_use() = 0;
  // Another application's window covers `display_frame`. Failure: false.
  virtual bool fullscreen_window_present(const ScreenFrame& display_frame) = 0;
  // A meeting application shows a call. None when the window list cannot
  // be read.
  virtual std::optional<bool> meeting_window_scan() = 0;
};

}  // namespace tide
