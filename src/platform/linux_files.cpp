#include "platform/linux_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

namespace tide {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool contains_ci(std::string_view text, std::string_view needle) {
  return lower_ascii(text).find(needle) != std::string::npos;
}

std::uint64_t saturating_sum(std::initializer_list<std::uint64_t> parts) {
  std::uint64_t total = 0;
  for (std::uint64_t p : parts)
    if (__builtin_add_overflow(total, p, &total)) return UINT64_MAX;
  return total;
}

}  // namespace

std::optional<CpuTicks> read_proc_stat_ticks(const FsRoot& fs) {
  auto text = fs.read_text("/proc/stat", 8192);
  if (!text) return std::nullopt;
  std::string_view line = *text;
  line = line.substr(0, line.find('\n'));
  if (!line.starts_with("cpu ")) return std::nullopt;
  line.remove_prefix(4);

  // user nice system idle iowait irq softirq steal (guest time is already in user)
  std::array<std::uint64_t, 8> v{};
  std::size_t count = 0;
  while (count < v.size()) {
    line = trim(line);
    if (line.empty()) break;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), v[count]);
    if (ec != std::errc()) return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    if (!line.empty() && line.front() != ' ' && line.front() != '\t') return std::nullopt;
    ++count;
  }
  if (count < 4) return std::nullopt;
  return CpuTicks{
      .user = v[0],
      .system = saturating_sum({v[2], v[5], v[6], v[7]}),
      .idle = saturating_sum({v[3], v[4]}),
      .nice = v[1],
  };
}

TriState read_power_supply_battery(const FsRoot& fs) {
  bool sawBattery = false, sawMains = false, mainsOnline = false, discharging = false;
  for (const std::string& name : fs.list("/sys/class/power_supply")) {
    const std::string dir = "/sys/class/power_supply/" + name + "/";
    // Batteries of mice, keyboards and UPS report scope "Device"; they do
    // not power this machine.
    if (fs.read_line(dir + "scope").value_or("") == "Device") continue;
    const std::string type = fs.read_line(dir + "type").value_or("");
    if (type == "Battery") {
      if (fs.read_line(dir + "present").value_or("1") == "0") continue;
      sawBattery = true;
      if (fs.read_line(dir + "status").value_or("") == "Discharging") discharging = true;
    } else if (auto online = fs.read_line(dir + "online")) {
      sawMains = true;
      if (*online != "0") mainsOnline = true;
    }
  }
  if (mainsOnline) return TriState::no;
  if (discharging) return TriState::yes;
  if (sawBattery) return sawMains ? TriState::yes : TriState::no;
  return TriState::unknown;
}

DisplaySummary read_drm_display_summary(const FsRoot& fs) {
  static constexpr std::array<std::string_view, 3> builtinKinds{"eDP", "LVDS", "DSI"};
  std::size_t count = 0;
  bool allBuiltin = true;
  for (const std::string& name : fs.list("/sys/class/drm")) {
    // Connectors are "card<N>-<kind>-<n>"; "card<N>" and "renderD*" are devices.
    auto dash = name.find('-');
    if (!name.starts_with("card") || dash == std::string::npos) continue;
    std::string_view connector = std::string_view(name).substr(dash + 1);
    if (connector.starts_with("Writeback") || connector.starts_with("Virtual")) continue;
    const std::string dir = "/sys/class/drm/" + name + "/";
    if (fs.read_line(dir + "status").value_or("") != "connected") continue;
    // A closed laptop lid leaves the panel connected but disabled.
    if (fs.read_line(dir + "enabled").value_or("enabled") == "disabled") continue;
    ++count;
    bool builtin = std::ranges::any_of(builtinKinds, [&](std::string_view kind) {
      return connector.starts_with(kind) && connector.size() > kind.size() && connector[kind.size()] == '-';
    });
    if (!builtin) allBuiltin = false;
  }
  if (count == 0) return kUnknownDisplays;
  return DisplaySummary{static_cast<std::uint8_t>(std::min<std::size_t>(count, 16)),
                        allBuiltin ? TriState::yes : TriState::no};
}

bool read_asound_stream_running(const FsRoot& fs, PcmDirection direction) {
  const char suffix = direction == PcmDirection::playback ? 'p' : 'c';
  for (const std::string& card : fs.list("/proc/asound")) {
    if (!card.starts_with("card") || !all_digits(std::string_view(card).substr(4))) continue;
    const std::string cardDir = "/proc/asound/" + card + "/";
    for (const std::string& pcm : fs.list(cardDir)) {
      if (!pcm.starts_with("pcm") || pcm.back() != suffix) continue;
      const std::string pcmDir = cardDir + pcm + "/";
      for (const std::string& sub : fs.list(pcmDir)) {
        if (!sub.starts_with("sub")) continue;
        auto state = fs.read_line(pcmDir + sub + "/status");
        if (state && (*state == "state: RUNNING" || *state == "state: DRAINING")) return true;
      }
    }
  }
  return false;
}

bool read_camera_handle_open(const FsRoot& fs) {
  // Walking every process's handles is the costly part; without a video
  // device there is nothing to find.
  const auto devices = fs.list("/dev");
  if (std::ranges::none_of(devices, [](const std::string& name) { return name.starts_with("video"); })) return false;
  for (const std::string& pid : fs.list("/proc")) {
    if (!all_digits(pid)) continue;
    const std::string fdDir = "/proc/" + pid + "/fd/";
    for (const std::string& fd : fs.list(fdDir)) {
      auto target = fs.read_link(fdDir + fd);
      if (!target || !target->starts_with("/dev/video")) continue;
      std::string_view number = std::string_view(*target).substr(10);
      if (all_digits(number)) return true;
    }
  }
  return false;
}

bool theme_name_is_dark(std::string_view theme) { return contains_ci(theme, "dark"); }

std::optional<bool> gtk_settings_prefer_dark(std::string_view ini_text) {
  std::optional<bool> answer;
  bool inSettings = false;
  while (!ini_text.empty()) {
    auto end = ini_text.find('\n');
    std::string_view line = trim(ini_text.substr(0, end));
    ini_text = end == std::string_view::npos ? std::string_view{} : ini_text.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      inSettings = line == "[Settings]";
      continue;
    }
    if (!inSettings) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string value = lower_ascii(trim(line.substr(eq + 1)));
    if (key == "gtk-application-prefer-dark-theme") {
      if (value == "1" || value == "true") return true;
      if (!answer) answer = false;
    } else if (key == "gtk-theme-name") {
      if (theme_name_is_dark(value)) return true;
      answer = false;
    }
  }
  return answer;
}

}  // namespace tide
