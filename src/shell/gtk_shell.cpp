#include "shell/gtk_shell.h"

#include "shell/app_scheme.h"
#include "shell/glib_handles.h"
#include "shell/renderer.h"
#include "shell/webkit_bridge.h"
#include "shell/window_build.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tide {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  WindowKind kind = WindowKind::Normal;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  std::string pageUri;  // what the window was made to show, loaded again after its process ended
  bool iconified = false;
  bool shown = false;  // as last noted in the shell's shown set
  // The page's current document has called over the bridge, so its listeners are in
  // place: before that an event would only be parsed and dropped (a whole snapshot is
  // megabytes), and the page asks for what it needs with its first calls.
  bool bridged = false;
  // The current document has had an answer: it has what it needs to draw. A panel asked
  // to show before then waits out of sight until it has (revealPending), so that it does
  // not open as an empty strip over the user's work while its page starts.
  bool answered = false;
  bool revealPending = false;
  guint revealTimer = 0;
  bool hasFrame = false;
  int fx = 0, fy = 0, fw = 0, fh = 0;  // the last frame asked for
  std::unique_ptr<LoopVideo> video;    // windows with a video layer
  std::string videoScene;
  GdkRGBA pageBackground{1, 1, 1, 1};  // the web view's own, while no video shows through
  // Fitting the page to its view (fit_now): the pending measure, the tries since the view's
  // size or monitor last changed, and that size and monitor.
  guint fitTimer = 0;
  int fitTries = 0;
  int viewWidth = 0, viewHeight = 0;
  GdkMonitor* monitor = nullptr;
  // Watching the page process (watch_pages): the probe awaiting its answer and when it
  // was sent, when the engine last said the process stopped answering (monotonic
  // microseconds, 0 for none), and the process's end, noticed and not yet answered by
  // loading the page again.
  std::uint64_t probeId = 0;
  std::int64_t probeSentUs = 0;
  std::int64_t unresponsiveSinceUs = 0;
  bool lost = false;
  int lostReason = 0;  // a WebKitWebProcessTerminationReason
};

namespace {

// A panel kept out of sight comes into place this long after its page's first answer
// (what the page draws from: its first render is done by then), and at the latest this
// long after it was asked to show. A page out of sight is not painted, so the first paint
// still follows the move.
constexpr guint kRevealAfterAnswerMs = 150;
constexpr guint kRevealLimitMs = 2000;

// WebKit zooms a page by a factor it derives from the monitor (its size in millimetres and
// the desktop's scale): on a 142-dpi laptop panel pages came up 1.48 times too large (the
// cloud's buttons below its edge), at 2x at half size. The program tells WebKit of every
// monitor as one of 96 dpi (monitor_millimetres.cpp), which makes that factor 1; as a guard
// against any other zoom, a page is measured against its view and zoomed to one CSS pixel
// per point; the measure is taken again after each zoom set, at most this many times in a
// row, this long after.
constexpr int kFitTries = 4;
constexpr guint kFitSettleMs = 50;
constexpr guint kFitMonitorsMs = 300;
constexpr const char* kWindowKey = "tide-shell-window";

// A page process that stops answering (a deadlock inside the engine left every window it
// served dead, and the reminders with them) is ended and its pages loaded again. Each
// started page is asked a trivial script this often; one left unanswered this long, or a
// process the engine has called unresponsive (after its own few seconds) for this long,
// counts as hung. The limits leave room for a page busy on a loaded machine.
constexpr guint kWatchEveryMs = 2000;
constexpr std::int64_t kProbeStallUs = 8'000'000;
constexpr std::int64_t kEngineStallUs = 5'000'000;
// Pages are loaded again at once; while their process keeps ending (a page that
// crashes as it starts), each time later, up to this long.
constexpr std::int64_t kReloadCalmUs = 60'000'000;
constexpr guint kReloadFirstDelayMs = 1000;
constexpr guint kReloadMaxDelayMs = 30'000;

const char* process_end_text(int reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "stopped answering and was ended";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "ran out of memory";
    default:
      return "ended unexpectedly";
  }
}

// Showing may apply the size GTK computed before: put a panel where it was asked.
void settle_panel(const GtkShell::Window& w) {
  if (w.kind != WindowKind::Panel || !w.hasFrame || !w.window) return;
  if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_move_resize(gdk, w.fx, w.fy, w.fw, w.fh);
}

// The web process extension beside the program: web-extensions/ next to it in the build
// tree, lib/tide-well/web-extensions/ beside its bin/ when installed. Programs elsewhere
// in the build tree (the tests) use the build's own folder.
std::string web_extension_dir() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto dir = program.parent_path();
    for (const auto& candidate : {dir / "web-extensions", dir.parent_path() / "lib" / "tide-well" / "web-extensions"})
      if (std::filesystem::is_regular_file(candidate / "tide-web-extension.so", ec)) return candidate.string();
  }
  return TIDE_WEB_EXTENSION_DIR;
}
}  // namespace

GtkShell::GtkShell(ShellOptions options) : opts_(std::move(options)) {
  std::error_code ec;
  WebKitWebsiteDataManager* data = nullptr;
  if (!opts_.webDataDir.empty()) {
    std::filesystem::create_directories(opts_.webDataDir, ec);
    std::filesystem::create_directories(opts_.webCacheDir, ec);
    data = webkit_website_data_manager_new("base-data-directory", opts_.webDataDir.c_str(), "base-cache-directory",
                                           opts_.webCacheDir.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The viewer model turns the engine's memory cache off: every picture shown again was
  // fetched and decoded anew. The browser model keeps what the answers' headers allow: the
  // pictures (see cache_control_for).
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
  webkit_web_context_set_web_extensions_directory(context_, web_extension_dir().c_str());
  register_app_scheme(context_, opts_.assets);
  notifyReady_ = notify_init("TideMark");
  // A monitor added, removed or resized can change the zoom WebKit derives: every page is
  // measured again once the change has settled.
  if (GdkScreen* screen = gdk_screen_get_default()) {
    monitorsChanged_ = g_signal_connect(screen, "monitors-changed", G_CALLBACK(+[](GdkScreen*, gpointer self) {
                                          auto* shell = static_cast<GtkShell*>(self);
                                          for (auto& [label, w] : shell->windows_) {
                                            w->fitTries = 0;
                                            shell->fit_soon(*w, kFitMonitorsMs);
                                          }
                                        }),
                                        this);
  }
}

GtkShell::~GtkShell() {
  shut_down();
  queue_.run_late();
  closing_ = true;
  if (watchTimer_) g_source_remove(watchTimer_);
  if (reloadSource_) g_source_remove(reloadSource_);
  if (monitorsChanged_) g_signal_handler_disconnect(gdk_screen_get_default(), monitorsChanged_);
  for (auto& [label, w] : windows_) {
    w->video.reset();
    cancel_reveal(*w);
    if (w->fitTimer) g_source_remove(w->fitTimer);
    if (w->view) g_object_set_data(G_OBJECT(w->view), kWindowKey, nullptr);
    if (w->window) {
      g_signal_handlers_disconnect_by_data(w->window, w.get());
      gtk_widget_destroy(w->window);
    }
    if (w->ucm) {
      g_signal_handlers_disconnect_by_data(w->ucm, w.get());
      g_object_unref(w->ucm);
    }
  }
  windows_.clear();
  if (context_) g_object_unref(context_);
  if (notifyReady_) notify_uninit();
}

void GtkShell::shut_down() { queue_.close(); }

struct GtkShell::Handler {
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->iconified = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    w->shell->note_visibility(*w);
    return FALSE;
  }
  static void on_show_or_hide(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->shell->note_visibility(*w);
  }
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    const std::string body = text ? text : "";
    g_free(text);
    w->shell->on_message(*w, body, reply, jsc_value_get_context(value));
    return TRUE;
  }
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (w->shell->onClose_ && w->shell->onClose_(w->label)) return TRUE;
    return FALSE;
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
      w->fitTries = 0;
      w->shell->fit_soon(*w, 0);
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
      // The document that asked for the video is gone.
      w->shell->end_loop_video(*w);
      w->bridged = false;
      w->answered = false;
      w->probeSentUs = 0;
      std::lock_guard lock(w->shell->shownMutex_);
      w->shell->pageSerials_.erase(w->label);
    }
  }
  // A new size is measured again; so is a window moved onto another monitor.
  static void on_view_allocated(GtkWidget*, GdkRectangle* a, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (a->width == w->viewWidth && a->height == w->viewHeight) return;
    w->viewWidth = a->width;
    w->viewHeight = a->height;
    w->fitTries = 0;
    w->shell->fit_soon(*w, kFitSettleMs);
  }
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    GdkMonitor* now = gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk) : nullptr;
    if (now && now != w->monitor) {
      w->monitor = now;
      w->fitTries = 0;
      w->shell->fit_soon(*w, kFitSettleMs);
    }
    return FALSE;
  }
  static gboolean on_fit_due(gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->fitTimer = 0;
    w->shell->fit_now(*w);
    return G_SOURCE_REMOVE;
  }
  // The page's [innerWidth, innerHeight]. The view is kept alive until here; the window
  // record is looked up on it (gone when the window was destroyed meanwhile).
  static void on_fit_measured(GObject* source, GAsyncResult* result, gpointer) {
    GError* err = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
    ErrorPtr error(err);
    auto* w = static_cast<GtkShell::Window*>(g_object_get_data(source, kWindowKey));
    if (!value) return;
    double width = 0, height = 0;
    if (jsc_value_is_array(value)) {
      GPtr<JSCValue> x(jsc_value_object_get_property_at_index(value, 0));
      GPtr<JSCValue> y(jsc_value_object_get_property_at_index(value, 1));
      width = x && jsc_value_is_number(x.get()) ? jsc_value_to_double(x.get()) : 0;
      height = y && jsc_value_is_number(y.get()) ? jsc_value_to_double(y.get()) : 0;
    }
    g_object_unref(value);
    if (w) w->shell->page_measured(*w, width, height);
  }
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->shell->page_process_ended(*w, reason);
  }
  static void on_responsive_changed(GObject* view, GParamSpec*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)))
      w->unresponsiveSinceUs = 0;
    else if (!w->unresponsiveSinceUs)
      w->unresponsiveSinceUs = g_get_monotonic_time();
  }
  // Any answer, even an error, comes from a process that runs; one for an earlier probe
  // (before a new document or process) is not this one's.
  static void on_probe_answered(GObject* source, GAsyncResult* result, gpointer probe) {
    GError* err = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &err);
    ErrorPtr error(err);
    if (value) g_object_unref(value);
    auto* w = static_cast<GtkShell::Window*>(g_object_get_data(source, kWindowKey));
    if (w && w->probeId == GPOINTER_TO_SIZE(probe)) w->probeSentUs = 0;
  }
  static gboolean on_watch(gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    if (shell->queue_.closed()) {
      shell->watchTimer_ = 0;
      return G_SOURCE_REMOVE;
    }
    shell->watch_pages();
    return G_SOURCE_CONTINUE;
  }
  static gboolean on_reload_due(gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    shell->reloadSource_ = 0;
    shell->load_lost_pages();
    return G_SOURCE_REMOVE;
  }
  static gboolean on_reveal_due(gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    w->revealTimer = 0;
    w->shell->reveal(*w);
    return G_SOURCE_REMOVE;
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkShell::Window*>(data);
    GtkShell* shell = w->shell;
    const std::string label = w->label;
    if (w->view) {
      g_signal_handlers_disconnect_by_data(w->view, w);
      g_object_set_data(G_OBJECT(w->view), kWindowKey, nullptr);
    }
    w->shell->cancel_reveal(*w);
    if (w->fitTimer) g_source_remove(w->fitTimer);
    w->fitTimer = 0;
    w->video.reset();
    w->window = nullptr;
    w->view = nullptr;
    shell->note_visibility(*w);
    {
      std::lock_guard lock(shell->shownMutex_);
      shell->pageSerials_.erase(label);
    }
    // The registry entry goes once the widget is gone; the handler data stays valid
    // until here because it is owned by the registry.
    auto it = shell->windows_.find(label);
    if (it != shell->windows_.end() && it->second.get() == w) {
      if (w->ucm) {
        g_signal_handlers_disconnect_by_data(w->ucm, w);
        g_object_unref(w->ucm);
        w->ucm = nullptr;
      }
      shell->windows_.erase(it);
    }
  }
};

std::expected<void, std::string> GtkShell::create_window(const WindowSpec& spec) {
  if (windows_.contains(spec.label)) return {};
  auto w = std::make_unique<Window>();
  w->shell = this;
  w->label = spec.label;
  w->kind = spec.kind;

  w->ucm = new_bridge_content(opts_.invokeKey);
  if (!w->ucm) return std::unexpected("cannot register the page bridge");
  const char* allow[] = {"tide://app/*", nullptr};
  if (spec.kind != WindowKind::Normal && !panel_is_transparent()) {
    WebKitUserScript* opaque =
        webkit_user_script_new("window.__TIDE_OPAQUE__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->ucm, opaque);
    webkit_user_script_unref(opaque);
  }
  if (!opts_.backdropBlur) {
    WebKitUserScript* flat =
        webkit_user_script_new("window.__TIDE_NO_BACKDROP__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(w->ucm, flat);
    webkit_user_script_unref(flat);
  }
  g_signal_connect(w->ucm, "script-message-with-reply-received::tide", G_CALLBACK(&Handler::on_message), w.get());

  // One web process for all windows where possible: relate every later view to a live one.
  WebKitWebView* related = nullptr;
  for (const auto& [l, other] : windows_) {
    if (other->view) {
      related = other->view;
      break;
    }
  }
  w->view = new_page_view(context_, related, w->ucm);
  if (!w->view) {
    g_object_unref(w->ucm);
    return std::unexpected("cannot create the web view");
  }
  GtkWidget* view = GTK_WIDGET(w->view);
  const bool panel = spec.kind != WindowKind::Normal;
  GtkWidget* win = new_shell_window(spec, w->view);
  w->window = win;
  if (spec.videoLayer && native_video_supported(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER"))) {
    // The video's area lies under the page; it is hidden while no video plays.
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(overlay), area);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), view);
    gtk_container_add(GTK_CONTAINER(win), overlay);
    gtk_widget_show(overlay);
    webkit_web_view_get_background_color(w->view, &w->pageBackground);
    Window* raw = w.get();
    w->video = std::make_unique<LoopVideo>(area, [this, raw](std::string_view state) {
      const std::string label = raw->label;
      const nlohmann::json payload{{"scene", raw->videoScene}, {"state", std::string(state)}};
      if (state == "failed") end_loop_video(*raw);
      // Told from the main loop, outside the drawing or bus callback that noticed it.
      queue_.post([this, label, payload] { emit(label, "tide://loop-video", payload); });
    });
  } else {
    gtk_container_add(GTK_CONTAINER(win), view);
  }
  g_signal_connect(win, "delete-event", G_CALLBACK(&Handler::on_delete_event), w.get());
  g_signal_connect(win, "destroy", G_CALLBACK(&Handler::on_destroy), w.get());
  g_signal_connect(win, "window-state-event", G_CALLBACK(&Handler::on_window_state), w.get());
  g_signal_connect_after(win, "show", G_CALLBACK(&Handler::on_show_or_hide), w.get());
  g_signal_connect_after(win, "hide", G_CALLBACK(&Handler::on_show_or_hide), w.get());
  if (opts_.app) gtk_application_add_window(opts_.app, GTK_WINDOW(win));

  g_signal_connect(view, "load-changed", G_CALLBACK(&Handler::on_load_changed), w.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Handler::on_process_terminated), w.get());
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(&Handler::on_responsive_changed), w.get());
  g_signal_connect_after(view, "size-allocate", G_CALLBACK(&Handler::on_view_allocated), w.get());
  g_signal_connect(win, "configure-event", G_CALLBACK(&Handler::on_configure), w.get());
  g_object_set_data(G_OBJECT(view), kWindowKey, w.get());
  w->pageUri = std::string(kAppOrigin) + "/" + spec.page;
  webkit_web_view_load_uri(w->view, w->pageUri.c_str());
  if (!watchTimer_) watchTimer_ = g_timeout_add(kWatchEveryMs, &Handler::on_watch, this);
  gtk_widget_show(view);
  Window& added = *w;
  windows_.emplace(spec.label, std::move(w));
  if (spec.visible) {
    gtk_widget_show(win);
    if (!panel) gtk_window_present(GTK_WINDOW(win));
  } else {
    gtk_widget_realize(win);
  }
  note_visibility(added);
  return {};
}

bool GtkShell::has_window(const std::string& label) const { return windows_.contains(label); }

GtkWidget* GtkShell::native_window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->window;
}

WebKitWebView* GtkShell::web_view(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

std::vector<std::string> GtkShell::labels() const {
  std::vector<std::string> out;
  for (const auto& [l, w] : windows_) out.push_back(l);
  return out;
}

std::vector<std::string> GtkShell::shown_labels() const {
  std::lock_guard lock(shownMutex_);
  return {shown_.begin(), shown_.end()};
}

std::uint64_t GtkShell::page_serial(const std::string& label) const {
  std::lock_guard lock(shownMutex_);
  auto it = pageSerials_.find(label);
  return it == pageSerials_.end() ? 0 : it->second;
}

void GtkShell::note_visibility(Window& w) {
  const bool now = w.window && gtk_widget_get_visible(w.window) && !w.iconified;
  if (now == w.shown) return;
  w.shown = now;
  {
    std::lock_guard lock(shownMutex_);
    if (now)
      shown_.insert(w.label);
    else
      shown_.erase(w.label);
  }
  if (w.video) w.video->set_window_shown(now);
  if (now && onShown_) onShown_(w.label);
}

void GtkShell::end_loop_video(Window& w) {
  if (!w.video) return;
  w.video->stop();
  w.videoScene.clear();
  if (w.view) webkit_web_view_set_background_color(w.view, &w.pageBackground);
}

void GtkShell::fit_soon(Window& w, unsigned delayMs) {
  if (w.fitTimer || !w.view) return;
  w.fitTimer = g_timeout_add(delayMs, &Handler::on_fit_due, &w);
}

void GtkShell::fit_now(Window& w) {
  if (!w.view || webkit_web_view_is_loading(w.view)) return;  // the load's end measures it
  const char* uri = webkit_web_view_get_uri(w.view);
  if (!uri || !is_app_uri(uri)) return;
  static constexpr char kMeasure[] = "[window.innerWidth, window.innerHeight]";
  webkit_web_view_evaluate_javascript(w.view, kMeasure, -1, nullptr, nullptr, nullptr, &Handler::on_fit_measured,
                                      nullptr);
}

void GtkShell::page_measured(Window& w, double cssWidth, double cssHeight) {
  if (!w.view) return;
  GtkWidget* view = GTK_WIDGET(w.view);
  const int width = gtk_widget_get_allocated_width(view);
  const int height = gtk_widget_get_allocated_height(view);
  if (width <= 1 || height <= 1 || cssWidth <= 0 || cssHeight <= 0) return;
  // CSS sizes come as whole pixels: the longer side gives the finer ratio.
  const double ratio = width >= height ? cssWidth / width : cssHeight / height;
  if (std::abs(ratio - 1.0) * std::max(width, height) <= 1.0) {
    w.fitTries = 0;
    return;
  }
  if (++w.fitTries > kFitTries) {
    std::fprintf(stderr, "[tide] page of window %s not fitted: %.0f x %.0f CSS pixels in %d x %d\n", w.label.c_str(),
                 cssWidth, cssHeight, width, height);
    return;
  }
  const double zoom = std::clamp(webkit_web_view_get_zoom_level(w.view) * ratio, 0.1, 10.0);
  webkit_web_view_set_zoom_level(w.view, zoom);
  fit_soon(w, kFitSettleMs);
}

void GtkShell::watch_pages() {
  const std::int64_t now = g_get_monotonic_time();
  for (auto& [label, entry] : windows_) {
    Window& w = *entry;
    if (!w.view || w.lost) continue;
    const bool probeStalled = w.probeSentUs && now - w.probeSentUs > kProbeStallUs;
    const bool engineStalled = w.unresponsiveSinceUs && now - w.unresponsiveSinceUs > kEngineStallUs;
    if (probeStalled || engineStalled) {
      // Every window the process served is told of its end (web-process-terminated); the
      // others are looked at again on the next round.
      w.probeSentUs = 0;
      w.unresponsiveSinceUs = 0;
      webkit_web_view_terminate_web_process(w.view);
      return;
    }
    // Only a page that has started (called over the bridge) is asked: one still starting
    // is watched by the engine, whose load waits for an answer.
    if (!w.probeSentUs && w.bridged) ask_page(w);
  }
}

void GtkShell::ask_page(Window& w) {
  w.probeSentUs = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(w.view, "0", -1, nullptr, nullptr, nullptr, &Handler::on_probe_answered,
                                      GSIZE_TO_POINTER(++w.probeId));
}

void GtkShell::end_unanswering_pages(std::chrono::milliseconds wait) {
  if (closing_) return;
  auto asked = [this] {
    for (const auto& [label, w] : windows_)
      if (w->view && !w->lost && w->probeSentUs) return true;
    return false;
  };
  for (auto& [label, w] : windows_)
    if (w->view && !w->lost && !w->probeSentUs && w->bridged) ask_page(*w);
  const std::int64_t until = g_get_monotonic_time() + std::chrono::microseconds(wait).count();
  if (asked()) {
    // Wakes the loop at the end of the wait when nothing else does.
    GSource* timer = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timer, nullptr);
    while (asked() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  closing_ = true;
  // Ending one process fails the questions pending in it: the silent pages are noted first.
  std::vector<WebKitWebView*> silent;
  std::string names;
  for (auto& [label, w] : windows_) {
    if (!w->view || w->lost || (!w->probeSentUs && !w->unresponsiveSinceUs)) continue;
    names += (names.empty() ? "" : ", ") + label;
    silent.push_back(w->view);
  }
  for (WebKitWebView* view : silent) webkit_web_view_terminate_web_process(view);
  if (!names.empty()) std::fprintf(stderr, "[tide] page process not answering at quit, ended: %s\n", names.c_str());
}

void GtkShell::page_process_ended(Window& w, int reason) {
  if (closing_) return;
  // The document is gone with its process: what it asked for ends, and it takes events
  // again (the whole snapshot first) only once its page has started anew.
  end_loop_video(w);
  w.bridged = false;
  w.answered = false;
  w.probeSentUs = 0;
  w.unresponsiveSinceUs = 0;
  {
    std::lock_guard lock(shownMutex_);
    pageSerials_.erase(w.label);
  }
  if (!w.lost) {
    w.lost = true;
    w.lostReason = reason;
  }
  // The windows of one process are told one after another: they are loaded again together.
  if (reloadSource_) return;
  const std::int64_t now = g_get_monotonic_time();
  if (lastReloadUs_ && now - lastReloadUs_ < kReloadCalmUs)
    reloadDelayMs_ = reloadDelayMs_ ? std::min(reloadDelayMs_ * 2, kReloadMaxDelayMs) : kReloadFirstDelayMs;
  else
    reloadDelayMs_ = 0;
  reloadSource_ = g_timeout_add(reloadDelayMs_, &Handler::on_reload_due, this);
}

void GtkShell::load_lost_pages() {
  if (closing_ || queue_.closed()) return;
  std::vector<std::string> loaded;
  std::string names;
  int reason = -1;
  for (auto& [label, w] : windows_) {
    if (!w->lost || !w->view) continue;
    w->lost = false;
    if (reason < 0) reason = w->lostReason;
    webkit_web_view_load_uri(w->view, w->pageUri.c_str());
    names += (names.empty() ? "" : ", ") + label;
    loaded.push_back(label);
  }
  if (loaded.empty()) return;
  lastReloadUs_ = g_get_monotonic_time();
  std::fprintf(stderr, "[tide] page process %s; pages loaded again: %s\n", process_end_text(reason), names.c_str());
  if (onPageLost_)
    for (const auto& label : loaded) onPageLost_(label);
}

std::expected<bool, std::string> GtkShell::play_loop_video(const std::string& label, const std::string& scene,
                                                           VideoFrame cssFrame) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->video || !it->second->view) return false;
  Window& w = *it->second;
  const AssetEntry* entry = opts_.assets ? find_loop_video(*opts_.assets, scene) : nullptr;
  if (!entry) return std::unexpected("no loop video for scene \"" + scene + "\"");
  auto bytes = asset_bytes(*opts_.assets, *entry);
  if (!bytes) return std::unexpected(bytes.error());
  end_loop_video(w);
  w.video->set_window_shown(w.shown);
  // The page is fitted to its view (fit_now): its CSS pixels are the window's points.
  if (auto r = w.video->play(std::move(*bytes), cssFrame); !r) {
    std::fprintf(stderr, "[tide] loop video not played: %s\n", r.error().c_str());
    return std::unexpected(r.error());
  }
  w.videoScene = scene;
  // The page keeps painting its picture until it hears of the first frame.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(w.view, &clear);
  return true;
}

bool GtkShell::move_loop_video(const std::string& label, VideoFrame cssFrame) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->video) return false;
  it->second->video->move(cssFrame);
  return true;
}

void GtkShell::stop_loop_video(const std::string& label) {
  auto it = windows_.find(label);
  if (it != windows_.end()) end_loop_video(*it->second);
}

std::optional<std::string> GtkShell::page_uri(const std::string& label) const {
  WebKitWebView* v = web_view(label);
  if (!v) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(v);
  return std::string(uri ? uri : "");
}

bool GtkShell::show(const std::string& label, bool focus) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->window) return false;
  GtkWindow* win = GTK_WINDOW(it->second->window);
  gtk_widget_show(GTK_WIDGET(win));
  settle_panel(*it->second);
  if (focus) {
    gtk_window_deiconify(win);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
    guint32 stamp = GDK_CURRENT_TIME;
    if (gdk && GDK_IS_X11_WINDOW(gdk)) stamp = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(win, stamp);
  }
  return true;
}

bool GtkShell::hide(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->window) return false;
  cancel_reveal(*it->second);
  gtk_widget_hide(it->second->window);
  return true;
}

bool GtkShell::is_visible(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->window) return false;
  return gtk_widget_get_visible(it->second->window) && !it->second->iconified;
}

bool GtkShell::place(const std::string& label, int x, int y, int width, int height) {
  if (!set_frame(label, x, y, width, height)) return false;
  return order_front(label);
}

bool GtkShell::set_frame(const std::string& label, int x, int y, int width, int height) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->window) return false;
  GtkWindow* win = GTK_WINDOW(it->second->window);
  if (width > 0 && height > 0) {
    const bool panel = it->second->kind != WindowKind::Normal;
    gtk_widget_set_size_request(GTK_WIDGET(it->second->view), panel ? width : -1, panel ? height : -1);
    // A panel is exactly the frame asked for: never the size it was made at or last had.
    if (panel) gtk_window_set_default_size(win, width, height);
    gtk_window_resize(win, width, height);
  }
  gtk_window_move(win, x, y);
  Window& w = *it->second;
  if (width > 0 && height > 0) {
    w.hasFrame = true;
    w.fx = x;
    w.fy = y;
    w.fw = width;
    w.fh = height;
  }
  settle_panel(w);
  return true;
}

bool GtkShell::set_ignore_cursor_events(const std::string& label, bool ignore) {
  GtkWidget* win = native_window(label);
  if (!win) return false;
  gtk_widget_realize(win);
  GdkWindow* gdk = gtk_widget_get_window(win);
  if (!gdk) return false;
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
    cairo_region_destroy(empty);
  } else {
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  return true;
}

bool GtkShell::is_minimized(const std::string& label) const {
  auto it = windows_.find(label);
  return it != windows_.end() && it->second->iconified;
}

bool GtkShell::order_front(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->window) return false;
  Window& w = *it->second;
  GtkWidget* win = w.window;
  const bool starting = !w.answered && (w.revealPending || !gtk_widget_get_visible(win));
  if (w.kind == WindowKind::Panel && w.hasFrame && starting) {
    // Built just now, its page still starting: shown out of sight, where the page lays
    // itself out and draws at the size asked for, and brought into place once it can
    // draw what it shows (rather than an empty strip over the user's work).
    if (!w.revealPending) {
      w.revealPending = true;
      w.revealTimer = g_timeout_add(kRevealLimitMs, &Handler::on_reveal_due, &w);
    }
    const int away = -(w.fw + 10000);
    gtk_window_move(GTK_WINDOW(win), away, w.fy);
    gtk_widget_show(win);
    if (GdkWindow* gdk = gtk_widget_get_window(win)) gdk_window_move_resize(gdk, away, w.fy, w.fw, w.fh);
    return true;
  }
  cancel_reveal(w);
  bring_forward(w);
  return true;
}

void GtkShell::bring_forward(Window& w) {
  gtk_widget_show(w.window);
  settle_panel(w);
  if (GdkWindow* gdk = gtk_widget_get_window(w.window)) gdk_window_raise(gdk);
}

void GtkShell::reveal(Window& w) {
  if (!w.revealPending || !w.window) return;
  cancel_reveal(w);
  gtk_window_move(GTK_WINDOW(w.window), w.fx, w.fy);
  bring_forward(w);
}

void GtkShell::cancel_reveal(Window& w) {
  w.revealPending = false;
  if (w.revealTimer) g_source_remove(w.revealTimer);
  w.revealTimer = 0;
}

void GtkShell::page_answered(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || it->second->answered) return;
  Window& w = *it->second;
  w.answered = true;
  if (!w.revealPending) return;
  if (w.revealTimer) g_source_remove(w.revealTimer);
  w.revealTimer = g_timeout_add(kRevealAfterAnswerMs, &Handler::on_reveal_due, &w);
}

void GtkShell::on_message(Window& w, const std::string& body, void* replyPtr, void* jsContext) {
  auto* reply = static_cast<WebKitScriptMessageReply*>(replyPtr);
  const char* uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
  auto req = read_ipc_message(body, opts_.invokeKey, uri ? uri : "");
  if (!req) {
    std::fprintf(stderr, "[tide] page request refused in window %s: %s\n", w.label.c_str(), req.error().c_str());
    webkit_script_message_reply_return_error_message(reply, "refused");
    return;
  }
  if (!w.bridged) {
    w.bridged = true;
    std::lock_guard lock(shownMutex_);
    pageSerials_[w.label] = ++pageLoads_;
  }
  auto* context = static_cast<JSCContext*>(jsContext);
  if (!ipc_) {
    reply_now(reply, context, std::unexpected(nlohmann::json("命令通道尚未就绪")));
    return;
  }
  // The reply may come from any thread, once; it is returned on the main thread.
  std::function<void()> returned;
  if (!w.answered) returned = [this, label = w.label] { page_answered(label); };
  IpcReply replyFn = reply_later(queue_.handle(), reply, context, std::move(returned));
  ipc_(w.label, req->command, std::move(req->args), std::move(replyFn));
}

void GtkShell::deliver(const std::string& target, const std::string& event, const std::string& payloadJson) {
  GVariant* args = nullptr;
  for (auto& [label, w] : windows_) {
    if (target != "*" && target != label) continue;
    if (!w->view || !w->bridged) continue;
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri || !is_app_uri(uri)) continue;
    if (!args) args = event_call_arguments(event, payloadJson);
    webkit_web_view_call_async_javascript_function(w->view, kDeliverBody.data(),
                                                   static_cast<gssize>(kDeliverBody.size()), args, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
  }
  if (args) g_variant_unref(args);
}

void GtkShell::post_event(const std::string& target, std::string event, std::string payloadJson) {
  if (queue_.on_main_thread()) {
    deliver(target, event, payloadJson);
  } else {
    queue_.post([this, target, event = std::move(event), payloadJson = std::move(payloadJson)] {
      deliver(target, event, payloadJson);
    });
  }
}

void GtkShell::emit(const std::string& target, const std::string& event, const nlohmann::json& payload) {
  post_event(target, event, ipc_json_text(payload));
}

void GtkShell::emit_raw(const std::string& target, const std::string& event, std::string_view payloadJson) {
  post_event(target, event, std::string(payloadJson));
}

std::vector<ShellDisplay> GtkShell::displays_now() const {
  std::vector<ShellDisplay> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    GdkRectangle g{}, work{};
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &work);
    ShellDisplay d;
    const char* model = gdk_monitor_get_model(m);
    d.id = std::to_string(i);
    d.name = model && *model ? model : "显示器 " + std::to_string(i + 1);
    d.frameX = g.x;
    d.frameY = g.y;
    d.frameWidth = static_cast<std::uint32_t>(std::max(0, g.width));
    d.frameHeight = static_cast<std::uint32_t>(std::max(0, g.height));
    d.workX = work.x;
    d.workY = work.y;
    d.workWidth = static_cast<std::uint32_t>(std::max(0, work.width));
    d.workHeight = static_cast<std::uint32_t>(std::max(0, work.height));
    d.primary = gdk_monitor_is_primary(m);
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<ShellDisplay> GtkShell::list_displays() {
  auto r = queue_.call<std::vector<ShellDisplay>>([this] { return displays_now(); }, std::chrono::milliseconds(400));
  return r ? std::move(*r) : std::vector<ShellDisplay>{};
}

std::expected<void, std::string> GtkShell::notify(const std::string& title, const std::string& body) {
  auto r = queue_.call<std::expected<void, std::string>>(
      [this, title, body]() -> std::expected<void, std::string> {
        if (!notifyReady_) notifyReady_ = notify_init("TideMark");
        if (!notifyReady_) return std::unexpected("notifications are not available");
        // Notification servers read the body as markup: a "<" or "&" in a
        // message must stay text.
        GCharPtr escaped(g_markup_escape_text(body.c_str(), -1));
        GPtr<NotifyNotification> n(notify_notification_new(title.c_str(), escaped.get(), "app.tidemark.TideWell"));
        GError* err = nullptr;
        if (!notify_notification_show(n.get(), &err)) {
          ErrorPtr e(err);
          return std::unexpected(message_of(err));
        }
        return {};
      },
      std::chrono::milliseconds(5000));
  if (!r) return std::unexpected("notification timed out");
  return *r;
}

}  // namespace tide
