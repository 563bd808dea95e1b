#include "platform/window_rules.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace tide {

namespace {

constexpr std::array<std::string_view, 10> kMeetingNames{"zoom.us", "zoom",  "wemeet", "tencentmeeting", "feishu",
                                                         "lark",    "teams", "webex",  "dingtalk",       "meeting"};

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool names_meeting_app(std::string_view name) {
  if (name.empty()) return false;
  const std::string lower = lowered(name);
  for (std::string_view meeting : kMeetingNames)
    if (lower.find(meeting) != std::string::npos) return true;
  return false;
}

bool near(std::int64_t a, std::int64_t b) { return std::llabs(a - b) < 3; }

}  // namespace

std::optional<std::string> window_app_identity(const ClientWindow& window) {
  if (!window.className.empty()) return window.className;
  if (!window.instance.empty()) return window.instance;
  return std::nullopt;
}

bool covers_display(const ClientWindow& w, const ScreenFrame& f, std::uint32_t own_pid) {
  if (!w.viewable) return false;
  if (w.pid != 0 && w.pid == own_pid) return false;
  if (near(w.x, f.x) && near(w.y, f.y) && near(w.width, f.width) && near(w.height, f.height)) return true;
  // The display frame is in logical points while X11 speaks pixels; with a
  // scaled display the sizes differ, so a window the window manager made
  // full-screen counts on the display that holds its corner.
  const std::int64_t right = std::int64_t{f.x} + f.width;
  const std::int64_t bottom = std::int64_t{f.y} + f.height;
  return w.fullscreenState && w.x >= f.x && w.x < right && w.y >= f.y && w.y < bottom;
}

MeetingWindows find_meeting_windows(const std::vector<ClientWindow>& windows) {
  MeetingWindows found;
  for (const ClientWindow& w : windows) {
    if (!w.viewable) continue;
    if (!names_meeting_app(w.className) && !names_meeting_app(w.instance)) continue;
    found.app = true;
    if (w.above) found.overlay = true;
  }
  return found;
}

}  // namespace tide
