#include "shell/window_build.h"

#include "shell/ipc.h"
#include "shell/webview_policy.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

namespace tide {

namespace {

void make_transparent(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
}

using UserScriptPtr = std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)>;

// Developers and the desktop benchmark (TIDE_WELL_DEVTOOLS, with TIDE_WELL_PAGE_SCRIPT
// naming a file) get a script of their own into our pages, ahead of the bridge so that
// it sees the commands leave.
void add_developer_script(WebKitUserContentManager* ucm, const char* const* allow) {
  const char* path = g_getenv("TIDE_WELL_PAGE_SCRIPT");
  if (!g_getenv("TIDE_WELL_DEVTOOLS") || !path || !*path) return;
  gchar* raw = nullptr;
  if (!g_file_get_contents(path, &raw, nullptr, nullptr)) {
    std::fprintf(stderr, "[tide] page script not read: %.200s\n", path);
    return;
  }
  const std::unique_ptr<gchar, decltype(&g_free)> text(raw, g_free);
  const UserScriptPtr script(webkit_user_script_new(text.get(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr),
                             webkit_user_script_unref);
  webkit_user_content_manager_add_script(ucm, script.get());
}

}  // namespace

bool panel_is_transparent() { return gdk_screen_is_composited(gdk_screen_get_default()); }

WebKitUserContentManager* new_bridge_content(const std::string& invokeKey) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* allow[] = {"tide://app/*", nullptr};
  add_developer_script(ucm, allow);
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(invokeKey).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, std::string(kIpcHandlerName).c_str(),
                                                                              nullptr)) {
    g_object_unref(ucm);
    return nullptr;
  }
  return ucm;
}

WebKitWebView* new_page_view(WebKitWebContext* context, WebKitWebView* related, WebKitUserContentManager* content) {
  GtkWidget* view = nullptr;
  if (related) {
    view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content, nullptr));
  } else {
    view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  }
  if (!view) return nullptr;
  apply_webview_policy(WEBKIT_WEB_VIEW(view));
  return WEBKIT_WEB_VIEW(view);
}

GtkWidget* new_shell_window(const WindowSpec& spec, WebKitWebView* view) {
  GtkWidget* win = gtk_window_new(spec.kind == WindowKind::Panel ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  if (!spec.title.empty()) gtk_window_set_title(GTK_WINDOW(win), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), spec.width, spec.height);
  if (spec.minWidth > 0 || spec.minHeight > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.minWidth;
    hints.min_height = spec.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (spec.kind != WindowKind::Normal) {
    if (panel_is_transparent()) {
      make_transparent(win);
      GdkRGBA clear{0, 0, 0, 0};
      webkit_web_view_set_background_color(view, &clear);
    } else {
      // Without a compositing window manager a transparent pixel shows as black (and
      // what WebKit drew there before stays): the panel is opaque, in the page's canvas
      // colour, and its page draws a surface of its own (window.__TIDE_OPAQUE__).
      GdkRGBA canvas{250 / 255.0, 247 / 255.0, 242 / 255.0, 1};
      webkit_web_view_set_background_color(view, &canvas);
    }
    gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(win), TRUE);
    gtk_window_stick(GTK_WINDOW(win));
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(win), TRUE);
    if (spec.kind == WindowKind::Panel) {
      gtk_window_set_accept_focus(GTK_WINDOW(win), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);
      gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    } else {
      gtk_window_set_type_hint(GTK_WINDOW(win), GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    gtk_window_move(GTK_WINDOW(win), spec.x, spec.y);
    gtk_widget_set_size_request(GTK_WIDGET(view), spec.width, spec.height);
  } else if (spec.centred) {
    gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  }
  return win;
}

}  // namespace tide
