#pragma once
// The display's monitors with their work areas, read on the main thread when
// the desktop says they changed (monitors added, removed or rearranged; the
// window manager's work area or current desktop on the root window), and
// handed to any thread without waking the main one.

#include <gdk/gdk.h>

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/shell_port.h"

namespace tide {

// GDK keeps the monitors' geometry; with workAreas, each work area is read
// from the X server. Main thread.
std::expected<std::vector<MonitorInfo>, std::string> read_gdk_monitors(bool workAreas);
std::expected<std::optional<std::string>, std::string> read_gdk_primary_monitor_name();

class MonitorWatch {
 public:
  // Main thread; reads the monitors once now.
  MonitorWatch();
  ~MonitorWatch();
  MonitorWatch(const MonitorWatch&) = delete;
  MonitorWatch& operator=(const MonitorWatch&) = delete;

  // Any thread; none when there was no display to read.
  std::optional<MonitorList> current() const;
  // How many times the monitors were read.
  std::uint64_t reads() const;

 private:
  void read_now();
  void read_soon();
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  GdkDisplay* display_ = nullptr;
  GdkScreen* screen_ = nullptr;
  GdkWindow* root_ = nullptr;
  std::vector<std::pair<gpointer, gulong>> handlers_;
  guint pending_ = 0;

  mutable std::mutex mutex_;
  std::optional<MonitorList> list_;
  std::uint64_t reads_ = 0;
};

}  // namespace tide
