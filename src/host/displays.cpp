#include "host/displays.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/main_thread.h"

namespace tide {

using namespace std::chrono_literals;

namespace {
constexpr auto kQueryDeadline = 400ms;
}

int64_t round_half_away(double v) { return static_cast<int64_t>(std::llround(v)); }

DisplayInfo fallback_display() {
  DisplayInfo d;
  d.id = "fallback";
  d.name = "主显示器";
  d.workArea = Rect{0, 25, 1440, 875};
  d.frame = Rect{0, 0, 1440, 900};
  d.primary = true;
  return d;
}

std::vector<DisplayInfo> displays_from_monitors(const std::vector<MonitorInfo>& monitors,
                                                const std::optional<std::string>& primaryName) {
  std::vector<DisplayInfo> out;
  out.reserve(monitors.size());
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const auto& m = monitors[i];
    DisplayInfo d;
    d.id = m.name ? *m.name : "display-" + std::to_string(i);
    d.primary = primaryName ? d.id == *primaryName : i == 0;
    d.name = d.primary ? d.id + "（主显示器）" : d.id;
    d.frame = m.frame;
    d.workArea = m.workArea;
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

std::vector<DisplayInfo> query_displays(ShellPort& shell, bool workAreas) {
  // A list the shell keeps current costs no wait on the main thread.
  if (auto watched = shell.watched_monitors()) return displays_from_monitors(watched->monitors, watched->primary);
  return run_on_main(
      shell,
      [&shell, workAreas]() -> std::vector<DisplayInfo> {
        auto monitors = workAreas ? shell.list_monitors() : shell.list_monitor_frames();
        if (!monitors) return {};
        auto primary = shell.primary_monitor_name();
        return displays_from_monitors(*monitors, primary ? *primary : std::nullopt);
      },
      kQueryDeadline, std::vector<DisplayInfo>{});
}

}  // namespace

std::vector<DisplayInfo> list_displays(ShellPort& shell) { return query_displays(shell, true); }

std::vector<DisplayInfo> list_display_frames(ShellPort& shell) { return query_displays(shell, false); }

double display_scale_factor(ShellPort& shell, const std::string& displayId) {
  if (auto watched = shell.watched_monitors()) {
    for (const auto& m : watched->monitors)
      if (m.name && *m.name == displayId) return m.scaleFactor;
    return 2.0;
  }
  return run_on_main(
      shell,
      [&shell, displayId]() -> double {
        auto monitors = shell.list_monitors();
        if (!monitors) return 2.0;
        for (const auto& m : *monitors)
          if (m.name && *m.name == displayId) return m.scaleFactor;
        return 2.0;
      },
      kQueryDeadline, 2.0);
}

bool is_main_window_shown(ShellPort& shell) {
  const auto shown = shell.shown_windows();
  return std::find(shown.begin(), shown.end(), "main") != shown.end();
}

DisplayInfo primary_display(const std::vector<DisplayInfo>& displays) {
  for (const auto& d : displays)
    if (d.primary) return d;
  if (!displays.empty()) return displays.front();
  return fallback_display();
}

Rect place_cloud_rect(const Rect& area, CloudCorner corner, uint32_t width, uint32_t height) {
  auto sat_sub = [](uint32_t a, uint32_t b) -> uint32_t { return a > b ? a - b : 0; };
  uint32_t w = std::min(width, std::max<uint32_t>(1, sat_sub(area.width, 48)));
  uint32_t h = std::min(height, std::max<uint32_t>(1, sat_sub(area.height, 32)));
  int64_t ax = area.x, ay = area.y, aw = area.width, ah = area.height;
  auto c = static_cast<int>(corner);
  bool left = c == 0 || c == 2;
  bool top = c == 0 || c == 1;
  int64_t x = left ? ax + 24 : ax + aw - w - 24;
  int64_t xmin = ax + 16;
  x = std::clamp(x, xmin, std::max(xmin, ax + aw - static_cast<int64_t>(w) - 16));
  double fraction = top ? 0.25 : 0.77;
  int64_t y = ay + round_half_away(fraction * static_cast<double>(ah)) - static_cast<int64_t>(h / 2);
  int64_t ymin = ay + 16;
  y = std::clamp(y, ymin, std::max(ymin, ay + ah - static_cast<int64_t>(h) - 16));
  return Rect{static_cast<int32_t>(x), static_cast<int32_t>(y), w, h};
}

Rect receipt_frame(const Rect& workArea, uint32_t fontScale) {
  const int64_t fs = std::clamp<uint32_t>(fontScale, 100, 200);
  // 400 + (fs - 100) / 100 * 120, halves away from zero (the term is never negative).
  const int64_t preferred = 400 + ((fs - 100) * 12 + 5) / 10;
  const int64_t avail = workArea.width == 0 ? 1 : workArea.width;
  const int64_t width = std::min(preferred, avail);
  Rect r;
  r.width = static_cast<uint32_t>(width);
  r.x = static_cast<int32_t>(workArea.x + (static_cast<int64_t>(workArea.width) - width) / 2);
  // Inside the work area: a strip that started above it left the printer and the toasts
  // off the screen and its buttons below it.
  r.y = workArea.y;
  r.height = std::max<uint32_t>(1, std::min<uint32_t>(workArea.height, 10000));
  return r;
}

std::expected<Rect, std::string> place_receipt_strip(ShellPort& shell, uint32_t fontScale) {
  const DisplayInfo d = primary_display(list_displays(shell));
  const Rect frame = receipt_frame(d.workArea, fontScale);
  if (auto placed = shell.place_receipt_window(fontScale, frame); !placed) return std::unexpected(placed.error());
  return frame;
}

std::pair<uint32_t, uint32_t> cloud_size_for_font_scale(uint32_t fontScale) {
  double s = (static_cast<double>(std::clamp<uint32_t>(fontScale, 100, 200)) - 100.0) / 100.0;
  // Wider by as much as the bubble's own width grows (236 points at 100 %, times the scale):
  // its lines hold as many characters at every text size, so its content fits the height.
  return {static_cast<uint32_t>(round_half_away(360.0 + 236.0 * s)),
          static_cast<uint32_t>(round_half_away(260.0 + 140.0 * s))};
}

ShellResult ensure_cloud_window(ShellPort& shell, const std::string& label, bool preview) {
  return run_on_main(
      shell,
      [&shell, label, preview]() -> ShellResult {
        if (shell.has_window(label)) return {};
        WindowOptions o;
        o.label = label;
        o.url = preview ? "index.html#cloud-preview" : "index.html#cloud";
        o.width = 360;
        o.height = 260;
        o.resizable = false;
        o.minimizable = false;
        o.maximizable = false;
        o.visible = false;
        o.transparent = true;
        o.decorations = false;
        o.alwaysOnTop = true;
        o.focused = false;
        o.focusable = preview;
        o.allWorkspaces = true;
        o.shadow = false;
        o.acceptFirstMouse = true;
        o.panel = !preview;
        if (auto built = shell.build_window(o); !built) return built;
        (void)shell.set_ignore_cursor_events(label, false);
        return {};
      },
      kQueryDeadline, ShellResult(std::unexpected(std::string("main thread did not answer"))));
}

void hide_cloud_preview(ShellPort& shell) {
  (void)shell.post_main([&shell] {
    if (shell.has_window("cloud-preview")) (void)shell.hide_window("cloud-preview");
  });
}

}  // namespace tide
