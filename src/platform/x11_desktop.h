#pragma once
// The X11 side of the probes: user idle time (MIT-SCREEN-SAVER) and the
// EWMH window properties, over a private connection of our own so that no
// toolkit's connection is touched from the tick thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_rules.h"

struct xcb_connection_t;

namespace tide {

class X11Desktop {
 public:
  // `display` as in $DISPLAY. The connection is opened on first use and
  // again after the server went away.
  explicit X11Desktop(std::string display);
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // Milliseconds since the last keyboard or pointer input.
  std::expected<std::int64_t, std::string> idle_ms();
  // The window the window manager calls active (_NET_ACTIVE_WINDOW); none
  // when there is no connection, no window manager or no active window.
  std::optional<ClientWindow> active_window();
  // The managed windows, bottom to top; none when the list cannot be read.
  std::optional<std::vector<ClientWindow>> client_windows();

 private:
  struct Connection;
  Connection* connection();

  std::string display_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace tide
