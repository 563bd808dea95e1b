// Displays and the cloud window's geometry. All rectangles are logical
// points with a top-left origin (what the desktop reports); no conversion to
// physical pixels is needed here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/shell_port.h"

namespace tide {

enum class CloudCorner : uint8_t { topLeft = 0, topRight = 1, bottomLeft = 2, bottomRight = 3 };

struct DisplayInfo {
  std::string id;
  std::string name;
  Rect workArea;
  Rect frame;
  bool primary = false;
  bool operator==(const DisplayInfo&) const = default;
};

// Used when no display can be listed.
DisplayInfo fallback_display();

// Turns the desktop's monitors into displays (ids, primary flag). Pure.
std::vector<DisplayInfo> displays_from_monitors(const std::vector<MonitorInfo>& monitors,
                                                const std::optional<std::string>& primaryName);

// Queries that run on the main thread (inline there, else posted and awaited
// at most 400 ms, with the fallbacks: empty list, scale 2.0).
std::vector<DisplayInfo> list_displays(ShellPort& shell);
// The same with each work area left as its frame (ShellPort::list_monitor_frames).
std::vector<DisplayInfo> list_display_frames(ShellPort& shell);
double display_scale_factor(ShellPort& shell, const std::string& displayId);
// Whether "main" is shown (visible, not minimised); never waits.
bool is_main_window_shown(ShellPort& shell);

DisplayInfo primary_display(const std::vector<DisplayInfo>& displays);

// The bubble's rectangle in a work area for a corner. Pure.
Rect place_cloud_rect(const Rect& area, CloudCorner corner, uint32_t width, uint32_t height);
// 360 x 260 at 100 %, growing to 596 x 400 at 200 % (the page's bubble grows with the text).
std::pair<uint32_t, uint32_t> cloud_size_for_font_scale(uint32_t fontScale);

// The receipt strip on a work area: centred, inside it and as tall as it (at most 10,000),
// wider with a larger font scale (400 at 100 % to 520 at 200 %, the scale clamped to
// 100..200), never wider than the area (an area 0 wide counts as 1). Pure.
Rect receipt_frame(const Rect& workArea, uint32_t fontScale);
// Puts the receipt strip on the primary display's work area at that font scale and answers
// the frame it was given. Lists the displays: call it with no lock held.
std::expected<Rect, std::string> place_receipt_strip(ShellPort& shell, uint32_t fontScale);

// Builds the cloud ("cloud") or preview ("cloud-preview") window when missing.
ShellResult ensure_cloud_window(ShellPort& shell, const std::string& label, bool preview);
void hide_cloud_preview(ShellPort& shell);

// Rounds half away from zero.
int64_t round_half_away(double v);

}  // namespace tide
