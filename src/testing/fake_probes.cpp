#include "testing/fake_probes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tide {

namespace {

using json = nlohmann::json;
using Result = std::expected<void, std::string>;

Result wrong_shape(std::string_view name, std::string_view wanted) {
  return std::unexpected("probe " + std::string(name) + " takes " + std::string(wanted) + " or null");
}

std::optional<std::uint64_t> read_count(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// Reads a bool-valued probe; null stores "failed".
Result read_flag(std::string_view name, const json& value, std::optional<bool>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_boolean()) return wrong_shape(name, "true or false");
  out = value.get<bool>();
  return {};
}

std::optional<CpuTicks> read_cpu(const json& value) {
  std::array<std::optional<std::uint64_t>, 4> parts;
  if (value.is_array() && value.size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) parts[i] = read_count(value[i]);
  } else if (value.is_object() && value.size() == 4) {
    static constexpr std::array<const char*, 4> keys{"user", "system", "idle", "nice"};
    for (std::size_t i = 0; i < 4; ++i)
      if (value.contains(keys[i])) parts[i] = read_count(value.at(keys[i]));
  }
  if (std::ranges::any_of(parts, [](const auto& p) { return !p.has_value(); })) return std::nullopt;
  return CpuTicks{*parts[0], *parts[1], *parts[2], *parts[3]};
}

std::optional<DisplaySummary> read_displays(const json& value) {
  std::optional<std::uint64_t> count;
  TriState builtinOnly = TriState::unknown;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (key == "count") {
        count = read_count(member);
      } else if (key == "builtinOnly") {
        if (member.is_boolean())
          builtinOnly = member.get<bool>() ? TriState::yes : TriState::no;
        else if (!member.is_null())
          return std::nullopt;
      } else {
        return std::nullopt;
      }
    }
  } else {
    count = read_count(value);
  }
  if (!count) return std::nullopt;
  // No display listed reads like a failed listing; more than 16 are cut.
  if (*count == 0) return kUnknownDisplays;
  return DisplaySummary{static_cast<std::uint8_t>(std::min<std::uint64_t>(*count, 16)), builtinOnly};
}

}  // namespace

Result FakeProbes::set_into(Answers& a, std::string_view name, const json& value) {
  if (name == "idleMs") {
    if (value.is_null()) {
      a.idleMs.reset();
      return {};
    }
    auto ms = read_count(value);
    if (!ms || *ms > static_cast<std::uint64_t>(INT64_MAX)) return wrong_shape(name, "a whole number of ms >= 0");
    a.idleMs = static_cast<std::int64_t>(*ms);
    return {};
  }
  if (name == "cpuTicks") {
    if (value.is_null()) {
      a.cpuTicks.reset();
      return {};
    }
    auto ticks = read_cpu(value);
    if (!ticks) return wrong_shape(name, "[user, system, idle, nice] counters");
    a.cpuTicks = ticks;
    return {};
  }
  if (name == "frontmostApp") {
    if (value.is_null()) {
      a.frontmostApp.reset();
      return {};
    }
    if (!value.is_string()) return wrong_shape(name, "a text");
    a.frontmostApp = value.get<std::string>();
    return {};
  }
  if (name == "onBattery") {
    if (value.is_null()) {
      a.onBattery = TriState::unknown;
      return {};
    }
    if (!value.is_boolean()) return wrong_shape(name, "true or false");
    a.onBattery = value.get<bool>() ? TriState::yes : TriState::no;
    return {};
  }
  if (name == "displays") {
    if (value.is_null()) {
      a.displays = kUnknownDisplays;
      return {};
    }
    auto summary = read_displays(value);
    if (!summary) return wrong_shape(name, "{\"count\": N, \"builtinOnly\": bool or null}");
    a.displays = *summary;
    return {};
  }
  static const std::array<std::pair<std::string_view, std::optional<bool> Answers::*>, 8> flags{{
      {"screenLocked", &Answers::screenLocked},
      {"lowPower", &Answers::lowPower},
      {"dark", &Answers::dark},
      {"micInUse", &Answers::micInUse},
      {"audioOutActive", &Answers::audioOutActive},
      {"cameraInUse", &Answers::cameraInUse},
      {"fullscreenWindow", &Answers::fullscreenWindow},
      {"meetingWindow", &Answers::meetingWindow},
  }};
  for (const auto& [flagName, member] : flags)
    if (flagName == name) return read_flag(name, value, a.*member);
  return std::unexpected("unknown probe: " + std::string(name));
}

Result FakeProbes::set(std::string_view name, const json& value) {
  std::lock_guard lock(mutex_);
  return set_into(answers_, name, value);
}

Result FakeProbes::apply(const json& answers) {
  if (!answers.is_object()) return std::unexpected(std::string("probe answers must be an object"));
  std::lock_guard lock(mutex_);
  Answers next = answers_;
  for (const auto& [name, value] : answers.items()) {
    if (auto r = set_into(next, name, value); !r) return r;
  }
  answers_ = std::move(next);
  return {};
}

std::uint64_t FakeProbes::calls(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(name);
  return it == calls_.end() ? 0 : it->second;
}

std::optional<ScreenFrame> FakeProbes::last_fullscreen_frame() const {
  std::lock_guard lock(mutex_);
  return lastFullscreenFrame_;
}

void FakeProbes::count(std::string_view name) {
  auto it = calls_.find(name);
  if (it == calls_.end())
    calls_.emplace(std::string(name), 1);
  else
    ++it->second;
}

std::expected<std::int64_t, std::string> FakeProbes::read_idle_ms() {
  std::lock_guard lock(mutex_);
  count("idleMs");
  if (!answers_.idleMs) return std::unexpected(std::string("no idle time source"));
  return *answers_.idleMs;
}

bool FakeProbes::is_screen_locked() {
  std::lock_guard lock(mutex_);
  count("screenLocked");
  return answers_.screenLocked.value_or(false);
}

std::optional<CpuTicks> FakeProbes::read_cpu_load_ticks() {
  std::lock_guard lock(mutex_);
  count("cpuTicks");
  return answers_.cpuTicks;
}

std::optional<std::string> FakeProbes::frontmost_app_identity() {
  std::lock_guard lock(mutex_);
  count("frontmostApp");
  return answers_.frontmostApp;
}

TriState FakeProbes::power_source_is_battery() {
  std::lock_guard lock(mutex_);
  count("onBattery");
  return answers_.onBattery;
}

bool FakeProbes::is_low_power_mode() {
  std::lock_guard lock(mutex_);
  count("lowPower");
  return answers_.lowPower.value_or(false);
}

DisplaySummary FakeProbes::online_display_summary() {
  std::lock_guard lock(mutex_);
  count("displays");
  return answers_.displays;
}

bool FakeProbes::is_dark_appearance() {
  std::lock_guard lock(mutex_);
  count("dark");
  return answers_.dark.value_or(false);
}

bool FakeProbes::is_microphone_in_use() {
  std::lock_guard lock(mutex_);
  count("micInUse");
  return answers_.micInUse.value_or(false);
}

bool FakeProbes::is_audio_output_active() {
  std::lock_guard lock(mutex_);
  count("audioOutActive");
  return answers_.audioOutActive.value_or(false);
}

bool FakeProbes::is_camera_in_use() {
  std::lock_guard lock(mutex_);
  count("cameraInUse");
  return answers_.cameraInUse.value_or(false);
}

bool FakeProbes::fullscreen_window_present(const ScreenFrame& display_frame) {
  std::lock_guard lock(mutex_);
  count("fullscreenWindow");
  lastFullscreenFrame_ = display_frame;
  return answers_.fullscreenWindow.value_or(false);
}

std::optional<bool> FakeProbes::meeting_window_scan() {
  std::lock_guard lock(mutex_);
  count("meetingWindow");
  return answers_.meetingWindow;
}

}  // namespace tide
