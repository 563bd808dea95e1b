// Loaded into the real program (LD_PRELOAD) to play the monitors a desktop reports, at the
// level of RandR's monitor list: Xvfb's one monitor always reports 96 dpi and its RandR
// takes no monitor of another size, nor a second monitor on its one output.
//
// TIDE_TEST_MONITORS lists the monitors, the primary first, each as
// "WIDTHxHEIGHT+X+Y/WIDTH_MMxHEIGHT_MM" in X pixels and millimetres, separated by ";"
// ("1920x1080+0+0/344x194" is a 15.6-inch 1080p laptop panel, 142 dpi). The first takes
// the screen's own output; each further one an output of its own, answered as that one.
// Without the variable every call is passed through.
//
// The preload stays in the environment, so the program's children (its web processes)
// see the same monitors as the program: whatever reads RandR there answers alike.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Monitor {
  int x, y, width, height, widthMm, heightMm;
};

constexpr int kMaxMonitors = 4;
// Outputs made up for the monitors after the first: far above the server's own ids.
constexpr RROutput kFirstMadeUpOutput = 0x1fff0000;

Monitor gMonitors[kMaxMonitors];
int gCount = 0;             // read once, before the program's threads start
RROutput gRealOutput = 0;   // the screen's own output, once the list was first asked

__attribute__((constructor)) void read_monitors() {
  const char* given = std::getenv("TIDE_TEST_MONITORS");
  if (!given) return;
  const char* at = given;
  while (*at && gCount < kMaxMonitors) {
    Monitor m{};
    int used = 0;
    if (std::sscanf(at, "%dx%d+%d+%d/%dx%d%n", &m.width, &m.height, &m.x, &m.y, &m.widthMm, &m.heightMm, &used) != 6)
      break;
    gMonitors[gCount++] = m;
    at += used;
    if (*at == ';') ++at;
  }
}

template <typename Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// The monitor an output stands for, or -1 for an output not in the list.
int monitor_of(RROutput output) {
  if (gCount == 0) return -1;
  if (output == gRealOutput) return 0;
  if (output > kFirstMadeUpOutput && output < kFirstMadeUpOutput + static_cast<RROutput>(gCount))
    return static_cast<int>(output - kFirstMadeUpOutput);
  return -1;
}

RROutput server_output(RROutput output) { return monitor_of(output) > 0 ? gRealOutput : output; }

}  // namespace

extern "C" __attribute__((visibility("default"))) XRRMonitorInfo* XRRGetMonitors(Display* dpy, Window window,
                                                                                  Bool getActive, int* count) {
  using Fn = XRRMonitorInfo* (*)(Display*, Window, Bool, int*);
  static const Fn next = real<Fn>("XRRGetMonitors");
  if (!next) return nullptr;
  XRRMonitorInfo* own = next(dpy, window, getActive, count);
  if (gCount == 0 || !own || *count < 1 || own[0].noutput < 1) return own;
  gRealOutput = own[0].outputs[0];
  const Atom firstName = own[0].name;
  // Through the libraries the caller already loaded: this module links none of them.
  using FreeFn = void (*)(XRRMonitorInfo*);
  using InternFn = Atom (*)(Display*, const char*, Bool);
  static const FreeFn freeMonitors = real<FreeFn>("XRRFreeMonitors");
  static const InternFn internAtom = real<InternFn>("XInternAtom");
  if (freeMonitors) freeMonitors(own);
  // One block, as the library's own list is, so that XRRFreeMonitors frees it.
  const size_t bytes = gCount * (sizeof(XRRMonitorInfo) + sizeof(RROutput));
  auto* list = static_cast<XRRMonitorInfo*>(std::calloc(1, bytes));
  if (!list) return nullptr;
  auto* outputs = reinterpret_cast<RROutput*>(list + gCount);
  for (int i = 0; i < gCount; ++i) {
    const Monitor& m = gMonitors[i];
    XRRMonitorInfo& info = list[i];
    char name[32];
    std::snprintf(name, sizeof name, "TIDE-TEST-%d", i);
    info.name = i == 0 || !internAtom ? firstName : internAtom(dpy, name, False);
    info.primary = i == 0;
    info.automatic = True;
    info.noutput = 1;
    info.x = m.x;
    info.y = m.y;
    info.width = m.width;
    info.height = m.height;
    info.mwidth = m.widthMm;
    info.mheight = m.heightMm;
    outputs[i] = i == 0 ? gRealOutput : kFirstMadeUpOutput + i;
    info.outputs = &outputs[i];
  }
  *count = gCount;
  return list;
}

extern "C" __attribute__((visibility("default"))) XRROutputInfo* XRRGetOutputInfo(Display* dpy,
                                                                                  XRRScreenResources* resources,
                                                                                  RROutput output) {
  using Fn = XRROutputInfo* (*)(Display*, XRRScreenResources*, RROutput);
  static const Fn next = real<Fn>("XRRGetOutputInfo");
  if (!next) return nullptr;
  XRROutputInfo* info = next(dpy, resources, server_output(output));
  const int i = monitor_of(output);
  if (info && i >= 0) {
    info->mm_width = static_cast<unsigned long>(gMonitors[i].widthMm);
    info->mm_height = static_cast<unsigned long>(gMonitors[i].heightMm);
  }
  return info;
}

extern "C" __attribute__((visibility("default"))) int XRRGetOutputProperty(
    Display* dpy, RROutput output, Atom property, long offset, long length, Bool _delete, Bool pending, Atom reqType,
    Atom* actualType, int* actualFormat, unsigned long* nitems, unsigned long* bytesAfter, unsigned char** prop) {
  using Fn = int (*)(Display*, RROutput, Atom, long, long, Bool, Bool, Atom, Atom*, int*, unsigned long*,
                     unsigned long*, unsigned char**);
  static const Fn next = real<Fn>("XRRGetOutputProperty");
  if (!next) return BadImplementation;
  return next(dpy, server_output(output), property, offset, length, _delete, pending, reqType, actualType,
              actualFormat, nitems, bytesAfter, prop);
}
