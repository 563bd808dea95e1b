// Loaded into the real program (LD_PRELOAD) to play a monitor that reports its real size,
// as most laptop panels do: Xvfb's monitors always report 96 dpi, and its RandR takes no
// monitor of another size. Every monitor then answers the millimetres named by
// TIDE_TEST_MONITOR_MM ("344x194", a 15.6-inch 1080p panel); without it, its own.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

int gWidthMm = 0, gHeightMm = 0;  // read once, before the program's threads start

__attribute__((constructor)) void read_size() {
  if (const char* v = std::getenv("TIDE_TEST_MONITOR_MM")) {
    if (std::sscanf(v, "%dx%d", &gWidthMm, &gHeightMm) != 2) gWidthMm = gHeightMm = 0;
  }
  // The program's own children (its web processes) ask no monitor.
  ::unsetenv("LD_PRELOAD");
}

using MmFn = int (*)(void*);

int real(const char* name, void* monitor) {
  auto fn = reinterpret_cast<MmFn>(::dlsym(RTLD_NEXT, name));
  return fn ? fn(monitor) : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int gdk_monitor_get_width_mm(void* monitor) {
  return gWidthMm > 0 ? gWidthMm : real("gdk_monitor_get_width_mm", monitor);
}

extern "C" __attribute__((visibility("default"))) int gdk_monitor_get_height_mm(void* monitor) {
  return gHeightMm > 0 ? gHeightMm : real("gdk_monitor_get_height_mm", monitor);
}
