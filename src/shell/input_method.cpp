#include "shell/input_method.h"

#include "platform/child_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

namespace tide {

namespace {

// The servers registered on the root window's XIM_SERVERS whose selection has an owner.
std::vector<std::string> running_xim_servers(Display* dpy) {
  std::vector<std::string> out;
  const Atom list = XInternAtom(dpy, "XIM_SERVERS", True);
  if (list == None) return out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success ||
      !data) {
    return out;
  }
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  for (unsigned long i = 0; type == XA_ATOM && format == 32 && i < count; ++i) {
    if (XGetSelectionOwner(dpy, atoms[i]) == None) continue;
    char* name = XGetAtomName(dpy, atoms[i]);
    if (!name) continue;
    std::string_view n(name);
    if (n.starts_with("@server=")) out.emplace_back(n.substr(8));
    XFree(name);
  }
  XFree(data);
  return out;
}

}  // namespace

std::string answering_xim_server(std::string_view xmodifiers, const std::vector<std::string>& servers) {
  std::string_view name;
  if (const auto at = xmodifiers.find("@im="); at != std::string_view::npos) {
    name = xmodifiers.substr(at + 4);
    name = name.substr(0, name.find('@'));
  }
  if (name == "none") return {};
  for (const auto& s : servers) {
    if (name.empty() || s == name) return s;
  }
  return {};
}

std::string module_instead_of_xim(const std::string& server) {
  // GTK takes the first installed module of the list.
  if (server.empty() || server.find(':') != std::string::npos) return "gtk-im-context-simple";
  return server + ":gtk-im-context-simple";
}

void avoid_xim() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  // The module GTK picks by itself: from GTK_IM_MODULE, the desktop's setting or, for
  // Chinese, Japanese and Korean locales without either, the X input method.
  GtkIMContext* probe = gtk_im_multicontext_new();
  gtk_im_context_reset(probe);  // makes the context choose its module
  const char* id = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(probe));
  const bool xim = id && std::strcmp(id, "xim") == 0;
  g_object_unref(probe);
  if (!xim) return;
  // GTK's X input method context asks for the X window of the web view it types into,
  // which turns the view's drawing surface into a window of its own; WebKit's view then
  // stops drawing (the window keeps its last frame once a text field has focus, and a
  // window shown again stays black), with or without a server behind it. The input
  // method framework behind the server also talks to GTK through its own module; where
  // none answers, GTK's own input method types the same keys, composing included.
  const char* mods = g_getenv("XMODIFIERS");
  const std::string server = answering_xim_server(mods ? mods : "", running_xim_servers(GDK_DISPLAY_XDISPLAY(display)));
  const std::string module = module_instead_of_xim(server);
  // The program's own: the programs it starts get the user's choice back.
  set_own_variable("GTK_IM_MODULE", module.c_str(), true);
  std::fprintf(stderr, "[tide] typing through %s instead of the X input method\n", module.c_str());
}

}  // namespace tide
