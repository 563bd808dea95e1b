#include "lib/run.h"

#include "host/heap_release.h"
#include "lib/app.h"
#include "lib/app_config.h"
#include "lib/quit_watch.h"
#include "platform/child_process.h"
#include "shell/allocator_pace.h"
#include "shell/autostart.h"
#include "shell/input_method.h"
#include "shell/invoke_key.h"
#include "shell/single_instance.h"
#include "shell/renderer.h"
#include "platform/diagnostics.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Last: Xlib's macros (None, Status, Bool) must not reach the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tide {

namespace {

struct RunState {
  AppConfig config;
  std::string key;
  std::unique_ptr<LocalInstance> local;
  std::unique_ptr<App> app;
  std::shared_ptr<QuitDeadline> quit;
  bool loginStart = false;
  int activations = 0;
};

// A session bus is there when its address is given or the usual socket exists; GLib
// would otherwise try to start one of its own.
bool session_bus_available() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr && std::string_view(addr).starts_with("disabled:")) return false;
  if (addr && *addr) return true;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(g_get_user_runtime_dir()) / "bus", ec);
}

// The configuration is built on a thread of its own with an 8 MiB stack.
AppConfig build_config_on_thread() {
  struct Job {
    std::optional<AppConfig> out;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          j->out = build_app_context(app_assets());
        } catch (...) {
          j->out.reset();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.out) {
    std::fprintf(stderr, "[tide] the generated configuration failed during creation\n");
    std::exit(101);
  }
  return std::move(*job.out);
}

// The run's state for the display's loss, which Xlib reports through a plain
// function; set once before the loop starts.
RunState* gRunState = nullptr;

// Xlib calls this when the display's connection breaks (the X server ended
// with the session, or was killed); the process must end here, as nothing of
// the desktop answers any more. What was answered is saved first.
int on_display_lost(Display*) {
  // Nothing here waits on standard error (nobody may be reading it): the
  // save's bound is what the end waits for.
  say_without_waiting("[tide] the display is gone; saving before leaving\n");
  if (gRunState && gRunState->app) gRunState->app->save_without_display();
  (void)lines_said_within(std::chrono::milliseconds(200));
  ::_exit(0);
}

void on_startup(GApplication* gapp, gpointer data) {
  auto* st = static_cast<RunState*>(data);
  g_application_hold(gapp);  // the tray keeps the program alive with no window
  avoid_xim();  // before the first web view makes its input method context
  st->app = std::make_unique<App>(GTK_APPLICATION(gapp), st->config, st->key, !st->loginStart, st->quit);
  if (st->local) {
    App* app = st->app.get();
    st->local->listen([app] { app->on_reopen(); });
    st->app->adopt_local_instance(std::move(st->local));
  }
  if (auto r = st->app->setup(); !r) {
    if (!st->app->running_elsewhere()) std::fprintf(stderr, "Failed to setup app: %s\n", r.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  // In place of GDK's handler, which ends the process at once.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
}

void on_activate(GApplication*, gpointer data) {
  auto* st = static_cast<RunState*>(data);
  // The first activation is this launch's own: setup already opened what it needs.
  if (st->activations++ == 0) return;
  if (st->app) st->app->on_reopen();
}

gboolean on_terminate(gpointer data) {
  auto* st = static_cast<RunState*>(data);
  if (st->app) st->app->quit(0);
  return G_SOURCE_REMOVE;
}

void on_query_end(GtkApplication*, gpointer data) {
  auto* st = static_cast<RunState*>(data);
  if (st->app) st->app->on_session_ending();
}

}  // namespace

void run(int argc, char** argv) {
  static RunState st;  // lives until the process ends
  // Each ending the desktop asks for saves first: SIGHUP comes when the
  // terminal that started the program closes, or with the session's end.
  // They are heard off the main loop, which a stalled disk can hold up: the
  // quit goes to the loop, and the watch ends the process at the quit's
  // deadline if the loop never gets to it.
  st.quit = QuitWatch::start([] { g_idle_add_full(G_PRIORITY_HIGH, on_terminate, &st, nullptr); }).deadline();
  keep_freed_heap_returnable();
  auto key = make_invoke_key();
  if (!key) {
    std::fprintf(stderr, "[tide] %s\n", key.error().c_str());
    std::abort();
  }
  // Wayland lets no program place its own windows or keep them above.
  gdk_set_allowed_backends("x11");
  // WebKit's watch on the system's free memory reads /proc/meminfo byte by byte
  // every few seconds for as long as the program runs, a tray that only waits
  // included: a third of its idle CPU. Set before any other thread runs.
  // It also switches off each page process's own watch on its footprint, and with
  // it the releases of caches and free pages that watch makes: a context's memory
  // pressure settings do nothing while this is set.
  set_own_variable("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
  // Without a GPU, WebKit draws without compositing and without OpenGL (see
  // webkit_environment); with one, nothing changes. A user's own values stay.
  for (const auto& [name, value] :
       webkit_environment(gpu_render_node_present("/dev/dri"), g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"),
                          g_getenv("WEBKIT_WEB_RENDER_DEVICE_FILE"))) {
    set_own_variable(name.c_str(), value.c_str());
  }
  // Where that renderer is still asked for without a GPU, the rasteriser splits every frame
  // over a thread per core. WebKit's frames here are small steps, and handing them out costs
  // more than drawing them (the home page's idle minute took nearly twice the CPU with eight
  // threads as with one). Only that rasteriser reads this; a user's own value stays.
  set_own_variable("LP_NUM_THREADS", "1");
  // The page processes' media threads (the rest room's sound and loop video) each took an
  // allocator arena of their own, and what they freed stayed spread over those arenas: every
  // change of scene kept about 2 MiB for good, 0.1 MiB with the one arena. Read by the
  // processes started from here on, not this one; a user's own value stays.
  // These are the program's and its page processes' only: every other program started
  // from here gets the user's environment as it was (platform/child_process.h).
  set_own_variable("MALLOC_ARENA_MAX", "1");
  // The page processes' allocator gets two fixed thresholds (kPageHeapThreshold; see
  // keep_freed_heap_returnable): left alone, the first large block freed there (a decoded
  // picture's) raised them, and later ones stayed resident once freed. With the main window
  // open, twenty guides answered in the cloud grew that process's heap by about 20 MiB, in
  // steps of 8 to 11 MiB; with the thresholds fixed it stays where the first answer left it.
  const std::string threshold = std::to_string(kPageHeapThreshold);
  set_own_variable("MALLOC_MMAP_THRESHOLD_", threshold.c_str());
  set_own_variable("MALLOC_TRIM_THRESHOLD_", threshold.c_str());

  pace_allocator_scavenger(kAllocatorScavengePeriodMs);

  st.key = std::move(*key);
  st.config = build_config_on_thread();
  st.loginStart = is_login_start(argc - 1, argv + 1);

  GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
  if (!session_bus_available()) {
    auto local = LocalInstance::claim(LocalInstance::default_dir());
    if (!local) {
      std::fprintf(stderr, "[tide] single instance check failed: %s\n", local.error().c_str());
    } else if (!*local) {
      // A login start finds the program already running: nothing to show.
      if (st.loginStart) std::exit(0);
      if (auto r = LocalInstance::signal_running(LocalInstance::default_dir()); !r) {
        std::fprintf(stderr, "[tide] could not reach the running instance: %s\n", r.error().c_str());
      }
      std::exit(0);
    } else {
      st.local = std::move(*local);
    }
    flags = G_APPLICATION_NON_UNIQUE;
  }

  GtkApplication* gapp = gtk_application_new(st.config.identifier.c_str(), flags);
  if (!gapp) {
    std::fprintf(stderr, "error while building tide-well: cannot create the application\n");
    std::exit(1);
  }
  g_signal_connect(gapp, "startup", G_CALLBACK(on_startup), &st);
  g_signal_connect(gapp, "activate", G_CALLBACK(on_activate), &st);
  gRunState = &st;
  // A session manager that asks before ending the session is heard.
  g_object_set(gapp, "register-session", TRUE, nullptr);
  g_signal_connect(gapp, "query-end", G_CALLBACK(on_query_end), &st);
  // A login start finds the program already running: it ends without asking for the
  // window (registering here only runs start-up early in the first instance).
  if (st.loginStart && !st.local) {
    GError* err = nullptr;
    if (g_application_register(G_APPLICATION(gapp), nullptr, &err) && g_application_get_is_remote(G_APPLICATION(gapp)))
      std::exit(0);
    if (err) g_error_free(err);
  }

  // GApplication is given no arguments: a second launch only hands over.
  char prog[] = "tide-well";
  char* gappArgv[] = {prog, nullptr};
  const int status = g_application_run(G_APPLICATION(gapp), 1, gappArgv);
  const int code = st.app ? st.app->exit_code() : status;
  st.app.reset();
  g_object_unref(gapp);
  // The quit's lines went to the diagnostics' own thread: a moment for them.
  (void)lines_said_within(std::chrono::milliseconds(200));
  std::exit(code);
}

}  // namespace tide
