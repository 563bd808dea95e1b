#pragma once
// What the probes conclude from the desktop's list of client windows. The
// list itself comes from the X11 side (x11_desktop.h); these rules are plain
// functions over it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/probes.h"

namespace tide {

struct ClientWindow {
  std::string instance;          // first part of WM_CLASS
  std::string className;         // second part of WM_CLASS
  std::uint32_t pid = 0;         // _NET_WM_PID, 0 when not set
  bool viewable = true;          // mapped and not minimised
  bool fullscreenState = false;  // _NET_WM_STATE_FULLSCREEN
  bool above = false;            // _NET_WM_STATE_ABOVE: a floating window
  std::int32_t x = 0;            // position and size in root coordinates
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The identity of a window's application: its WM_CLASS class, else its
// instance; none when it has neither.
std::optional<std::string> window_app_identity(const ClientWindow& window);

// A viewable window of another process that covers the display: its frame
// matches within 3 px, or it is in the full-screen state with its top-left
// corner on that display.
bool covers_display(const ClientWindow& window, const ScreenFrame& frame, std::uint32_t own_pid);

struct MeetingWindows {
  bool app = false;      // a meeting application has a window on screen
  bool overlay = false;  // one of them floats above the others (call controls)
};
MeetingWindows find_meeting_windows(const std::vector<ClientWindow>& windows);

}  // namespace tide
