#pragma once
// The GTK and WebKit pieces of one shell window, built the same way for every kind:
// the content manager carrying the page bridge, the web view, and the window around it.

#include "shell/gtk_shell.h"

#include <string>

namespace tide {

// Whether a panel can be see-through: only where a compositing window manager blends it.
bool panel_is_transparent();

// A content manager that injects the bridge script with the per-start key into our
// pages and takes their messages under the bridge's handler name; null when the
// handler cannot be registered. The caller owns the reference.
WebKitUserContentManager* new_bridge_content(const std::string& invokeKey);

// A web view with the web view policy applied: related to `related` when there is one,
// so all windows share one web process, else made in `context`. Null on failure.
WebKitWebView* new_page_view(WebKitWebContext* context, WebKitWebView* related, WebKitUserContentManager* content);

// The window for `spec` (a popup for a panel, else a top-level window) with its title,
// sizes and its kind's flags: panels are transparent, undecorated, kept above, sticky,
// out of the taskbar and pager, and placed where asked. The view is not added yet.
GtkWidget* new_shell_window(const WindowSpec& spec, WebKitWebView* view);

}  // namespace tide
