#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>

namespace tide::test {

namespace {

struct DisplayClose {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

std::string utf8_name(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  std::string out;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    out.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return out;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

int window_pid(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  int pid = 0;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data) {
    if (n == 1) pid = static_cast<int>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

}  // namespace

std::vector<XWindowInfo> x_top_windows() {
  std::vector<XWindowInfo> out;
  DisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return out;
  Window root = DefaultRootWindow(d.get()), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d.get(), root, &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d.get(), children[i], &a)) continue;
    XWindowInfo info;
    info.id = children[i];
    info.name = utf8_name(d.get(), children[i]);
    info.x = a.x;
    info.y = a.y;
    info.width = a.width;
    info.height = a.height;
    info.mapped = a.map_state == IsViewable;
    info.overrideRedirect = a.override_redirect;
    info.pid = window_pid(d.get(), children[i]);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(d.get(), children[i], &hints, &supplied) && (hints.flags & PMinSize)) {
      info.minWidth = hints.min_width;
      info.minHeight = hints.min_height;
    }
    out.push_back(std::move(info));
  }
  if (children) XFree(children);
  return out;
}

std::optional<XWindowInfo> x_find_window(const std::string& name, int pid) {
  for (auto& w : x_top_windows()) {
    if (w.name == name && (pid <= 0 || w.pid == pid)) return w;
  }
  return std::nullopt;
}

bool x_request_close(unsigned long id) {
  DisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = id;
  ev.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d.get(), id, False, NoEventMask, &ev);
  XFlush(d.get());
  return true;
}

}  // namespace tide::test
