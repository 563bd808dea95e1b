// What a click on a tray menu item does: the same host operations the page's
// buttons use, with a short confirmation in the tray's title.
#pragma once

#include <string_view>

#include "host/host.h"

namespace tide {

inline constexpr int64_t kTrayFeedbackMs = 3'500;

// Runs the action of one menu item id; unknown ids are ignored. Called on
// the shell's main thread.
void on_tray_menu_event(Host& host, std::string_view id);

}  // namespace tide
