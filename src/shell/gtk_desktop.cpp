#include "shell/gtk_desktop.h"

#include "platform/child_process.h"
#include "platform/unique_fd.h"
#include "shell/autostart.h"
#include "shell/glib_handles.h"
#include "windows/windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <cstdio>
#include <set>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace tide {

namespace {

std::string str(std::string_view v) { return std::string(v); }

ShellResult fail(std::string text) { return std::unexpected(std::move(text)); }

ShellResult missing(std::string_view label) { return fail("no window \"" + str(label) + "\""); }

std::filesystem::path own_program() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("tide-well") : p;
}

// The user's environment for a program started from here: the settings the
// program gave itself and its page processes stay with them.
class UserEnvironment {
 public:
  UserEnvironment() : entries_(user_environment()) {
    for (auto& e : entries_) pointers_.push_back(e.data());
    pointers_.push_back(nullptr);
  }
  char** envp() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

ShellResult launch_uri(const std::string& uri) {
  // GIO starts the handler with the program's environment, changed as the context says.
  GPtr<GAppLaunchContext> context(g_app_launch_context_new());
  std::set<std::string, std::less<>> kept;
  for (const std::string& e : user_environment()) {
    const std::size_t eq = e.find('=');
    const std::string name = e.substr(0, eq);
    const char* now = g_getenv(name.c_str());
    if (!now || e.compare(eq + 1, std::string::npos, now) != 0)
      g_app_launch_context_setenv(context.get(), name.c_str(), e.c_str() + eq + 1);
    kept.insert(name);
  }
  std::unique_ptr<char*, void (*)(char**)> own(g_get_environ(), g_strfreev);
  for (char** e = own.get(); *e; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    if (!kept.contains(name)) g_app_launch_context_unsetenv(context.get(), name.c_str());
  }
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &err)) {
    ErrorPtr e(err);
    return fail(message_of(err, "cannot open"));
  }
  return {};
}

// How long xdg-open is given to tell whether it opened the folder. Where no folder
// handler is installed it falls through to the web browsers, one after another, and
// only gives up after several seconds.
constexpr auto kFolderOpenerWait = std::chrono::seconds(15);

// Readable once the child has ended; -1 where the kernel offers none.
int child_end_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

struct ChildRunning {};
struct ChildLost {};  // reaped elsewhere: its answer is unknown
using ChildOutcome = std::variant<int, ChildRunning, ChildLost>;  // int: the wait status

// Waits for the child to end, at most until `until` and not past the program's end;
// never on the main thread.
ChildOutcome wait_for_child(GPid pid, std::chrono::steady_clock::time_point until,
                            const std::function<bool()>& ending) {
  const UniqueFd ended(child_end_fd(pid));
  // The descriptor wakes the wait at the child's end; the slice is how often the
  // program's end is looked at (or, without the descriptor, the child).
  const int sliceMs = ended.get() >= 0 ? 100 : 20;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return ChildLost{};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || ending()) return ChildRunning{};
    pollfd p{ended.get(), POLLIN, 0};
    (void)::poll(&p, ended.get() >= 0 ? 1 : 0, static_cast<int>(std::min<int64_t>(left.count(), sliceMs)));
  }
}

// The folder in whatever the desktop opens folders with: xdg-open knows each desktop's
// own way. Its answer is awaited (seconds, so off the main thread); one still running
// then has started something and is reaped later.
ShellResult open_folder(const std::filesystem::path& folder, const std::function<bool()>& ending) {
  const char* argv[] = {"xdg-open", folder.c_str(), nullptr};
  GPid pid = 0;
  GError* err = nullptr;
  UserEnvironment env;
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), env.envp(),
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, &pid, &err)) {
    ErrorPtr e(err);
    return fail(message_of(err, "cannot start xdg-open"));
  }
  const ChildOutcome outcome = wait_for_child(pid, std::chrono::steady_clock::now() + kFolderOpenerWait, ending);
  if (std::holds_alternative<ChildRunning>(outcome)) {
    g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
    return {};
  }
  g_spawn_close_pid(pid);
  if (std::holds_alternative<ChildLost>(outcome)) return {};
  const int status = std::get<int>(outcome);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return fail("xdg-open ended with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
}

}  // namespace

std::string file_dialog_folder(const std::string& lastUsed, const char* documents, const char* home) {
  std::error_code ec;
  for (const char* candidate : {lastUsed.c_str(), documents, home}) {
    if (candidate && *candidate && std::filesystem::is_directory(candidate, ec)) return candidate;
  }
  return {};
}

GtkDesktop::GtkDesktop(GtkShell& shell, std::function<void(int)> exit) : shell_(shell), exit_(std::move(exit)) {}

bool GtkDesktop::is_main_thread() const { return shell_.main_queue().on_main_thread(); }

ShellResult GtkDesktop::post_main(MainJob job) {
  if (!shell_.main_queue().post(std::move(job))) return fail("the main loop has ended");
  return {};
}

ShellResult GtkDesktop::emit(std::string_view event, std::string_view payloadJson,
                             std::optional<std::string_view> target) {
  shell_.emit_raw(target ? str(*target) : "*", str(event), payloadJson);
  return {};
}

std::vector<std::string> GtkDesktop::shown_windows() { return shell_.shown_labels(); }

uint64_t GtkDesktop::page_serial(std::string_view label) { return shell_.page_serial(str(label)); }

void GtkDesktop::refresh_tray(TrayCache& cache, const TrayInputs& inputs, bool force) {
  if (!cache.present) return;
  auto update = plan_tray_refresh(cache, inputs, force);
  if (!update) return;
  // The cache already holds the new values; the tray follows on the main thread.
  (void)shell_.main_queue().post([this, u = std::move(*update)] {
    if (tray_) tray_->apply(u);
  });
}

std::string GtkDesktop::notification_state() {
  // Asked on the session bus directly (GDBus is safe on any thread), with a short
  // deadline: a desktop without a notification service answers at once with an error.
  GError* err = nullptr;
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err),
                                                                  &g_object_unref);
  if (err) g_error_free(err);
  if (!bus) return "unsupported";
  err = nullptr;
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                                  G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err),
      &g_variant_unref);
  if (err) g_error_free(err);
  return reply ? "granted" : "unsupported";
}

ShellResult GtkDesktop::show_notification(std::string_view title, std::string_view body) {
  return shell_.notify(str(title), str(body));
}

ShellResult GtkDesktop::ensure_main_window() { return tide::ensure_main_window(shell_); }

ShellResult GtkDesktop::place_receipt_window(uint32_t, const Rect& frame) {
  // The host chose the frame (the font scale is already in its width): only applied here.
  const ReceiptRect rect{frame.x, frame.y, frame.width, frame.height};
  if (is_main_thread()) {
    position_receipt_window(shell_, rect);
    return {};
  }
  return post_main([this, rect] { position_receipt_window(shell_, rect); });
}

namespace {
VideoFrame video_frame(const PageRect& r) { return {r.x, r.y, r.width, r.height}; }
constexpr auto kVideoDeadline = std::chrono::milliseconds(3000);
}  // namespace

std::expected<bool, std::string> GtkDesktop::play_loop_video(std::string_view scene, const PageRect& frame) {
  auto r = shell_.main_queue().call<std::expected<bool, std::string>>(
      [this, scene = str(scene), f = video_frame(frame)] { return shell_.play_loop_video("main", scene, f); },
      kVideoDeadline);
  if (!r) return std::unexpected("the main thread did not answer");
  return *r;
}

ShellResult GtkDesktop::move_loop_video(const PageRect& frame) {
  if (is_main_thread()) {
    shell_.move_loop_video("main", video_frame(frame));
    return {};
  }
  return post_main([this, f = video_frame(frame)] { shell_.move_loop_video("main", f); });
}

void GtkDesktop::stop_loop_video() {
  if (is_main_thread()) {
    shell_.stop_loop_video("main");
    return;
  }
  (void)post_main([this] { shell_.stop_loop_video("main"); });
}

void GtkDesktop::refresh_screens() {
  (void)post_main([this] { refresh_screens_now(); });
}

void GtkDesktop::refresh_screens_now() {
  if (!is_main_thread()) return;
  std::vector<ScreenFrame> frames;
  if (auto monitors = read_gdk_monitors(false)) {
    for (const MonitorInfo& m : *monitors)
      frames.push_back(ScreenFrame{m.frame.x, m.frame.y, m.frame.width, m.frame.height});
  }
  screens_.replace(std::move(frames));
}

void GtkDesktop::refocus_previous_app(std::optional<int32_t> pid) {
  if (!pid || *pid <= 0 || *pid == static_cast<int32_t>(::getpid())) return;
  (void)post_main([p = *pid] { activate_process_window(p); });
}

ShellResult GtkDesktop::set_launch_at_login(bool enabled) {
  std::lock_guard lock(entriesMutex_);
  return tide::set_launch_at_login(enabled, xdg_config_home(), own_program());
}

void GtkDesktop::install_desktop_files(const std::string& iconPng) {
  std::lock_guard lock(entriesMutex_);
  // An autostart entry of an earlier version starts the program as a user's launch would.
  if (auto r = refresh_launch_at_login(xdg_config_home()); !r)
    std::fprintf(stderr, "[tide] autostart entry not updated: %s\n", r.error().c_str());
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  if (auto r = install_desktop_launcher(xdg_data_home(), program, iconPng); !r)
    std::fprintf(stderr, "[tide] desktop launcher not installed: %s\n", r.error().c_str());
}

std::expected<bool, std::string> GtkDesktop::launch_at_login_enabled() {
  return tide::launch_at_login_enabled(xdg_config_home());
}

ShellResult GtkDesktop::open_path(std::string_view path) {
  // Through GIO's default handler for the file: never through a command line.
  GPtr<GFile> file(g_file_new_for_path(str(path).c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  return launch_uri(uri.get());
}

ShellResult GtkDesktop::reveal_path(std::string_view path) {
  // Ask the file manager to show the item; a desktop without that service gets the folder.
  GCharPtr uri(g_file_get_uri(GPtr<GFile>(g_file_new_for_path(str(path).c_str())).get()));
  GError* err = nullptr;
  GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  ErrorPtr busError(err);
  bool shown = false;
  if (bus) {
    const char* uris[] = {uri.get(), nullptr};
    GVariant* r =
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
    if (r) {
      shown = true;
      g_variant_unref(r);
    }
  }
  if (shown) return {};
  const std::filesystem::path p(str(path));
  std::error_code ec;
  return open_folder(std::filesystem::is_directory(p, ec) ? p : p.parent_path(),
                     [this] { return shell_.main_queue().closed(); });
}

ShellResult GtkDesktop::copy_image(std::string_view png) {
  auto set = [bytes = str(png)]() -> ShellResult {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!cb) return fail("no clipboard");
    static const GtkTargetEntry kTargets[] = {{const_cast<gchar*>("image/png"), 0, 0}};
    // The clipboard owns its copy of the bytes until another owner replaces it.
    auto* held = new std::string(bytes);
    const gboolean owned = gtk_clipboard_set_with_data(
        cb, kTargets, G_N_ELEMENTS(kTargets),
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer p) {
          const auto* b = static_cast<const std::string*>(p);
          gtk_selection_data_set(data, gdk_atom_intern_static_string("image/png"), 8,
                                 reinterpret_cast<const guchar*>(b->data()), static_cast<gint>(b->size()));
        },
        [](GtkClipboard*, gpointer p) { delete static_cast<std::string*>(p); }, held);
    if (!owned) {
      delete held;
      return fail("the clipboard was not taken");
    }
    // A clipboard manager may keep the picture after the program ends.
    gtk_clipboard_set_can_store(cb, kTargets, G_N_ELEMENTS(kTargets));
    return {};
  };
  auto r = shell_.main_queue().call<ShellResult>(std::move(set), std::chrono::milliseconds(3000));
  if (!r) return fail("the main thread did not answer");
  return *r;
}

ShellResult GtkDesktop::open_url(std::string_view url) {
  const std::string u = str(url);
  if (!u.starts_with("https://") && !u.starts_with("http://")) return fail("not a web address: " + u);
  return launch_uri(u);
}

ShellResult GtkDesktop::spawn_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  UserEnvironment env;
  GError* err = nullptr;
  const gboolean ok = g_spawn_async(nullptr, args.data(), env.envp(),
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                                    nullptr, nullptr, nullptr, &err);
  if (!ok) {
    ErrorPtr e(err);
    return fail(message_of(err, "cannot start"));
  }
  return {};
}

void GtkDesktop::pick_file(PickFileRequest request, std::function<void(std::optional<std::string>)> done) {
  auto run = [this, request = std::move(request), done = std::move(done)]() {
    if (dialogsClosed_) {
      done(std::nullopt);
      return;
    }
    GtkWindow* parent = nullptr;
    if (GtkWidget* m = shell_.native_window("main"); m && gtk_widget_get_visible(m)) parent = GTK_WINDOW(m);
    const bool save = request.kind == FileDialogKind::Save;
    GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
        request.title.c_str(), parent, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
        nullptr);
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dlg), TRUE);
      if (!request.defaultName.empty()) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dlg), request.defaultName.c_str());
      }
    }
    const std::string folder =
        file_dialog_folder(lastDialogFolder_, g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir());
    if (!folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dlg), folder.c_str());
    if (!request.extensions.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      std::string patterns;
      for (const auto& ext : request.extensions) {
        gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        patterns += (patterns.empty() ? "*." : " *.") + ext;
      }
      gtk_file_filter_set_name(filter, request.filterName.empty() ? patterns.c_str() : request.filterName.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dlg), filter);
    }
    std::optional<std::string> out;
    openDialogs_.push_back(dlg);
    const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dlg));
    std::erase(openDialogs_, static_cast<void*>(dlg));
    if (response == GTK_RESPONSE_ACCEPT && !dialogsClosed_) {
      // A place that is not a local file answers "" (the caller says so).
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dlg));
      char* path = file ? g_file_get_path(file) : nullptr;
      out = std::string(path ? path : "");
      if (path) lastDialogFolder_ = std::filesystem::path(path).parent_path().string();
      g_free(path);
      if (file) g_object_unref(file);
    }
    g_object_unref(dlg);
    done(std::move(out));
  };
  // No main loop any more: the request is dropped unanswered, which the
  // caller counts as a closed dialog.
  (void)shell_.main_queue().post(std::move(run));
}

void GtkDesktop::close_file_dialogs() {
  dialogsClosed_ = true;
  // Hiding one ends its run, which then answers; the list is copied, as
  // none is taken off it before its run returns.
  for (void* dlg : std::vector<void*>(openDialogs_)) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dlg));
}

void GtkDesktop::exit_app(int code) {
  if (is_main_thread()) {
    if (exit_) exit_(code);
    return;
  }
  if (!post_main([this, code] {
        if (exit_) exit_(code);
      })) {
    std::exit(code);
  }
}

std::expected<std::vector<MonitorInfo>, std::string> GtkDesktop::list_monitors() { return read_gdk_monitors(true); }

std::expected<std::vector<MonitorInfo>, std::string> GtkDesktop::list_monitor_frames() {
  return read_gdk_monitors(false);
}

std::expected<std::optional<std::string>, std::string> GtkDesktop::primary_monitor_name() {
  return read_gdk_primary_monitor_name();
}

std::optional<MonitorList> GtkDesktop::watched_monitors() { return monitors_.current(); }

bool GtkDesktop::has_window(std::string_view label) { return shell_.has_window(str(label)); }

ShellResult GtkDesktop::build_window(const WindowOptions& o) {
  if (o.label == "main") return ensure_main_window();
  WindowSpec s;
  s.label = o.label;
  s.page = o.url;
  s.title = o.title.empty() ? o.label : o.title;
  s.width = static_cast<int>(o.width);
  s.height = static_cast<int>(o.height);
  s.minWidth = static_cast<int>(o.minWidth);
  s.minHeight = static_cast<int>(o.minHeight);
  s.x = o.x;
  s.y = o.y;
  s.visible = o.visible;
  if (o.panel || (!o.focusable && o.transparent)) {
    s.kind = WindowKind::Panel;
  } else if (o.transparent || (o.alwaysOnTop && !o.decorations)) {
    s.kind = WindowKind::FocusablePanel;
  }
  return shell_.create_window(s);
}

std::expected<WindowState, std::string> GtkDesktop::window_state(std::string_view label) {
  if (!shell_.has_window(str(label))) return std::unexpected("no window \"" + str(label) + "\"");
  WindowState st;
  st.minimized = shell_.is_minimized(str(label));
  st.visible = shell_.native_window(str(label)) && gtk_widget_get_visible(shell_.native_window(str(label)));
  return st;
}

ShellResult GtkDesktop::show_window(std::string_view label, bool focus) {
  return shell_.show(str(label), focus) ? ShellResult{} : missing(label);
}

ShellResult GtkDesktop::hide_window(std::string_view label) {
  return shell_.hide(str(label)) ? ShellResult{} : missing(label);
}

ShellResult GtkDesktop::set_window_frame(std::string_view label, const Rect& f) {
  return shell_.set_frame(str(label), f.x, f.y, static_cast<int>(f.width), static_cast<int>(f.height)) ? ShellResult{}
                                                                                                       : missing(label);
}

ShellResult GtkDesktop::order_front(std::string_view label) {
  return shell_.order_front(str(label)) ? ShellResult{} : missing(label);
}

ShellResult GtkDesktop::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return shell_.set_ignore_cursor_events(str(label), ignore) ? ShellResult{} : missing(label);
}

void activate_process_window(int pid) {
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd)) return;
  Display* d = GDK_DISPLAY_XDISPLAY(gd);
  const Window root = DefaultRootWindow(d);
  const Atom clientList = XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False);
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, root, clientList, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after, &data) !=
          Success ||
      !data) {
    return;
  }
  const auto* windows = reinterpret_cast<const Window*>(data);
  Window target = 0;
  for (unsigned long i = n; i-- > 0 && !target;) {  // topmost first
    unsigned char* p = nullptr;
    unsigned long pn = 0, pa = 0;
    if (XGetWindowProperty(d, windows[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &pn, &pa, &p) == Success &&
        p) {
      if (pn == 1 && static_cast<int>(*reinterpret_cast<const unsigned long*>(p)) == pid) target = windows[i];
      XFree(p);
    }
  }
  XFree(data);
  if (!target) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = target;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // a request on the user's behalf
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(d);
}

}  // namespace tide
