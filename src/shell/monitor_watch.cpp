#include "shell/monitor_watch.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <string_view>

namespace tide {

std::expected<std::vector<MonitorInfo>, std::string> read_gdk_monitors(bool workAreas) {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected("no display");
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    GdkRectangle w = g;
    if (workAreas) gdk_monitor_get_workarea(m, &w);
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(m); model && *model) info.name = std::string(model);
    info.frame =
        Rect{g.x, g.y, static_cast<uint32_t>(std::max(0, g.width)), static_cast<uint32_t>(std::max(0, g.height))};
    info.workArea =
        Rect{w.x, w.y, static_cast<uint32_t>(std::max(0, w.width)), static_cast<uint32_t>(std::max(0, w.height))};
    info.scaleFactor = gdk_monitor_get_scale_factor(m);
    out.push_back(std::move(info));
  }
  return out;
}

std::expected<std::optional<std::string>, std::string> read_gdk_primary_monitor_name() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::unexpected("no display");
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m) return std::optional<std::string>();
  const char* model = gdk_monitor_get_model(m);
  if (!model || !*model) return std::optional<std::string>();
  return std::optional<std::string>(model);
}

namespace {

// The root window properties GDK reads the work areas from.
bool work_area_property(std::string_view name) {
  return name == "_NET_WORKAREA" || name == "_NET_CURRENT_DESKTOP" || name.starts_with("_GTK_WORKAREAS");
}

}  // namespace

MonitorWatch::MonitorWatch() : display_(gdk_display_get_default()) {
  if (!display_) return;
  auto changed = +[](gpointer, gpointer, gpointer self) { static_cast<MonitorWatch*>(self)->read_soon(); };
  auto changedPlain = +[](gpointer, gpointer self) { static_cast<MonitorWatch*>(self)->read_soon(); };
  handlers_.emplace_back(display_, g_signal_connect(display_, "monitor-added", G_CALLBACK(changed), this));
  handlers_.emplace_back(display_, g_signal_connect(display_, "monitor-removed", G_CALLBACK(changed), this));
  screen_ = gdk_display_get_default_screen(display_);
  if (screen_) {
    handlers_.emplace_back(screen_, g_signal_connect(screen_, "monitors-changed", G_CALLBACK(changedPlain), this));
    handlers_.emplace_back(screen_, g_signal_connect(screen_, "size-changed", G_CALLBACK(changedPlain), this));
  }
  if (screen_ && GDK_IS_X11_DISPLAY(display_)) {
    root_ = gdk_screen_get_root_window(screen_);
    gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root_, &MonitorWatch::on_root_event, this);
  }
  read_now();
}

MonitorWatch::~MonitorWatch() {
  if (root_) gdk_window_remove_filter(root_, &MonitorWatch::on_root_event, this);
  for (auto [object, id] : handlers_) g_signal_handler_disconnect(object, id);
  if (pending_) g_source_remove(pending_);
}

std::optional<MonitorList> MonitorWatch::current() const {
  std::lock_guard lock(mutex_);
  return list_;
}

std::uint64_t MonitorWatch::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

void MonitorWatch::read_now() {
  auto monitors = read_gdk_monitors(true);
  auto primary = read_gdk_primary_monitor_name();
  std::lock_guard lock(mutex_);
  ++reads_;
  if (!monitors) {
    list_.reset();
    return;
  }
  list_ = MonitorList{std::move(*monitors), primary ? *primary : std::nullopt};
}

// Several notices of one change are read once, after GDK has taken them all.
void MonitorWatch::read_soon() {
  if (pending_) return;
  pending_ = g_idle_add(
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<MonitorWatch*>(self);
        w->pending_ = 0;
        w->read_now();
        return G_SOURCE_REMOVE;
      },
      this);
}

GdkFilterReturn MonitorWatch::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* w = static_cast<MonitorWatch*>(self);
  const auto* e = static_cast<const XEvent*>(xevent);
  if (e->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  // GDK keeps the atoms' names: a name is asked of the server once.
  const char* name = gdk_x11_get_xatom_name_for_display(w->display_, e->xproperty.atom);
  if (name && work_area_property(name)) w->read_soon();
  return GDK_FILTER_CONTINUE;
}

}  // namespace tide
