#pragma once
// Our own URI scheme on a web context: the page's files served from the embedded asset
// table, the HTML with the content security policy, nothing from anywhere else.

#include "shell/asset_table.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tide {

// Registers the scheme as secure and CORS-enabled; `assets` (may be null: every request
// is then "not found") must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable* assets);

}  // namespace tide
