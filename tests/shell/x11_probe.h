#pragma once
// Reads top-level windows of the virtual display straight from the X server.

#include <optional>
#include <string>
#include <vector>

namespace tide::test {

struct XWindowInfo {
  unsigned long id = 0;
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  bool mapped = false;
  bool overrideRedirect = false;
  int minWidth = 0, minHeight = 0;
  int pid = 0;
};

std::vector<XWindowInfo> x_top_windows();
// The first top-level window with this exact name (of this process when pid > 0).
std::optional<XWindowInfo> x_find_window(const std::string& name, int pid = 0);
// Asks the window to close the way a window manager's close button does.
bool x_request_close(unsigned long id);

}  // namespace tide::test
