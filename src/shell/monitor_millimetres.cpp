// What WebKit is told of a monitor's size in millimetres. WebKit (2.4x and later) zooms
// every page by the primary monitor's dots per inch over 96, worked out from that size and
// the monitor's geometry in points, and again whenever a view changes monitor or the
// monitors change: on a 142-dpi laptop panel pages came up 1.48 times too large, at a 2x
// scale at half size, each for as long as it took the shell to measure the page and zoom
// it back (GtkShell::page_measured, kept as the guard). The program lays its pages out at
// one CSS pixel per point on every monitor, so every monitor is reported to the program's
// own process as one of 96 dots per inch at its size in points: the zoom WebKit derives is
// then 1 and no page is ever laid out at another size. Nothing else in the program asks a
// monitor's physical size.
//
// These definitions stand in for GDK's own for every library in the process (the
// executable exports them, ahead of libgdk in the lookup order).
#include <gdk/gdk.h>

#include <cmath>

namespace {
constexpr double kMillimetresPerPoint = 25.4 / 96.0;

int millimetres(int points) { return static_cast<int>(std::lround(points * kMillimetresPerPoint)); }

GdkRectangle geometry_of(GdkMonitor* monitor) {
  GdkRectangle g{};
  if (monitor) gdk_monitor_get_geometry(monitor, &g);
  return g;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int gdk_monitor_get_width_mm(GdkMonitor* monitor) {
  return millimetres(geometry_of(monitor).width);
}

extern "C" __attribute__((visibility("default"))) int gdk_monitor_get_height_mm(GdkMonitor* monitor) {
  return millimetres(geometry_of(monitor).height);
}
