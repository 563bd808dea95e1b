#pragma once
// What a page's web view may do: no new windows, navigation only within our own scheme
// (and about:blank), media without a gesture, the developer tools only when
// TIDE_WELL_DEVTOOLS is set.

typedef struct _WebKitWebView WebKitWebView;

namespace tide {

void apply_webview_policy(WebKitWebView* view);

}  // namespace tide
