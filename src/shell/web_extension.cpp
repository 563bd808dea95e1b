// Loaded by WebKit into the page's process (the program names its folder): that process's
// allocator gets the program's pace.
#include "shell/allocator_pace.h"

#include <webkit2/webkit-web-extension.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  tide::pace_allocator_scavenger(tide::kAllocatorScavengePeriodMs);
}
