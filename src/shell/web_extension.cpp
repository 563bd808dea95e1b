// Loaded by WebKit into the page's process (the program names its folder): that process's
// allocator gets the program's pace. With TIDE_WELL_BENCH_COLLECT set (the desktop benchmark)
// the process also collects on SIGUSR2: see collect_now.
#include "shell/allocator_pace.h"

#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <glib-unix.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr const char* kPagesKey = "tide-pages";

GList* pages_of(WebKitWebExtension* extension) {
  return static_cast<GList*>(g_object_get_data(G_OBJECT(extension), kPagesKey));
}

// Tells memory the pages keep from memory not yet collected: every page's script objects
// are collected at once and what is free is handed back to the system, then one line on
// standard error says what is left: the script heap by the engine's own count, and what the
// C library's allocator holds in use (the drawing library's and the toolkit's; the engine's
// own objects live in its allocator). The engine's entry points are looked up at run time:
// they are exported but not part of its interface.
gboolean collect_now(gpointer data) {
  auto* extension = static_cast<WebKitWebExtension*>(data);
  using Collect = void (*)(JSContextRef);
  using Stats = JSObjectRef (*)(JSContextRef);
  auto collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  auto decommit = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "pas_scavenger_decommit_free_memory"));
  auto stats = reinterpret_cast<Stats>(dlsym(RTLD_DEFAULT, "JSGetMemoryUsageStatistics"));
  int pages = 0;
  JSGlobalContextRef last = nullptr;
  for (GList* l = pages_of(extension); l; l = l->next) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef ctx =
        webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(WEBKIT_WEB_PAGE(l->data)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!ctx || !collect) continue;
    collect(ctx);
    last = ctx;
    ++pages;
  }
  if (decommit) decommit();
  malloc_trim(0);
  // One script engine serves every page of the process: any page's context reads it.
  JSObjectRef figures = stats && last ? stats(last) : nullptr;
  const auto figure = [&](const char* name) -> long long {
    if (!figures) return -1;
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    const double v = JSValueToNumber(last, JSObjectGetProperty(last, figures, key, nullptr), nullptr);
    JSStringRelease(key);
    return static_cast<long long>(v);
  };
  const struct mallinfo2 m = mallinfo2();
  std::fprintf(stderr,
               "[tide] collected %d pages: script heap %lld KiB of %lld KiB, %lld KiB outside, %lld objects; "
               "malloc in use %zu KiB\n",
               pages, figure("heapSize") / 1024, figure("heapCapacity") / 1024, figure("extraMemorySize") / 1024,
               figure("objectCount"), m.uordblks / 1024);
  return G_SOURCE_CONTINUE;
}

void forget_page(gpointer extension, GObject* page) {
  auto* ext = static_cast<WebKitWebExtension*>(extension);
  g_object_set_data(G_OBJECT(ext), kPagesKey, g_list_remove(pages_of(ext), page));
}

void note_page(WebKitWebExtension* extension, WebKitWebPage* page, gpointer) {
  g_object_set_data(G_OBJECT(extension), kPagesKey, g_list_prepend(pages_of(extension), page));
  g_object_weak_ref(G_OBJECT(page), &forget_page, extension);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  tide::pace_allocator_scavenger(tide::kAllocatorScavengePeriodMs);
  if (!g_getenv("TIDE_WELL_BENCH_COLLECT")) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(&note_page), nullptr);
  g_unix_signal_add(SIGUSR2, &collect_now, extension);
}
