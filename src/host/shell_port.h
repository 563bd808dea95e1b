// The desktop as the host sees it. The host never touches GTK: every window,
// tray, notification and display call goes through this interface. The GTK
// shell implements it; FakeShell (testing/fake_shell.h) implements it for tests and
// the harness.
//
// Threading: the calls marked "main thread" may only be made on the shell's
// main thread; other threads post a job with post_main() and wait with a
// deadline (see run_on_main below). The other calls are safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tray/tray_plan.h"  // TrayCache, TrayInputs: what the tray shows

namespace tide {

// A rectangle in logical points, top-left origin, y growing downwards.
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// One monitor as the desktop reports it, already in logical points.
struct MonitorInfo {
  std::optional<std::string> name;  // the connector / model name, if any
  Rect frame;
  Rect workArea;
  double scaleFactor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

// The monitors and the primary one's name.
struct MonitorList {
  std::vector<MonitorInfo> monitors;
  std::optional<std::string> primary;
  bool operator==(const MonitorList&) const = default;
};

// Options for building a webview window.
struct WindowOptions {
  std::string label;  // "main", "cloud", "cloud-preview", "receipt"
  std::string url;    // page route, e.g. "index.html#cloud"
  std::string title;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t minWidth = 0;
  uint32_t minHeight = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool alwaysOnTop = false;
  bool focused = true;
  bool focusable = true;
  bool allWorkspaces = false;
  bool shadow = true;
  bool acceptFirstMouse = false;
  // A floating panel that never takes focus (the cloud and the receipt).
  bool panel = false;
};

// A rectangle in a page's CSS pixels (fractions allowed), top-left origin.
struct PageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PageRect&) const = default;
};

struct WindowState {
  bool visible = false;
  bool minimized = false;
};

enum class FileDialogKind : uint8_t { Open, Save };

struct PickFileRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::string title;
  std::string defaultName;              // save dialogs
  std::vector<std::string> extensions;  // e.g. {"json"}; empty = any file
  std::string filterName;               // the extensions' label, e.g. "TideMark 备份"
};

using ShellResult = std::expected<void, std::string>;
using MainJob = std::function<void()>;

class ShellPort {
 public:
  virtual ~ShellPort() = default;

  // ---- any thread ----
  virtual bool is_main_thread() const = 0;
  // Runs job later on the main thread. Fails when the loop is gone.
  virtual ShellResult post_main(MainJob job) = 0;
  // Sends an event to every window (target empty) or to the window with the
  // label. payloadJson is the already serialised JSON payload.
  virtual ShellResult emit(std::string_view event, std::string_view payloadJson,
                           std::optional<std::string_view> target) = 0;
  // The labels of the windows shown now (visible and not minimised), in label
  // order. Never waits for the main thread.
  virtual std::vector<std::string> shown_windows() = 0;
  // A number that changes whenever the window's page starts a document that
  // can take events (a new window, a load, a reload), so that what an earlier
  // document was sent is not taken to be held by the new one. Never waits for
  // the main thread.
  virtual uint64_t page_serial(std::string_view label) = 0;
  // Brings the tray in line with its inputs (title, tooltip, menu; read
  // from the snapshot by tray_inputs_for) and records what it showed in
  // cache (kept in HostRuntime). Called with the runtime lock held; must not
  // block on the main thread (queue the change).
  virtual void refresh_tray(TrayCache& cache, const TrayInputs& inputs, bool force) = 0;
  virtual ShellResult show_notification(std::string_view title, std::string_view body) = 0;
  // What the desktop's notification service answers when asked: "granted" when one answers,
  // "unsupported" when none does. May wait briefly for the session bus: never call it on the
  // main thread.
  virtual std::string notification_state() { return "granted"; }
  // Shows, focuses and activates "main", creating it when missing; waits for
  // the main thread itself (inline when called there).
  virtual ShellResult ensure_main_window() = 0;
  // Places and fronts the receipt window at the frame the host worked out
  // (receipt_frame); the font scale (percent) goes with it.
  virtual ShellResult place_receipt_window(uint32_t fontScale, const Rect& frame) = 0;
  // Queues a rebuild of the desktop's screen list on the main thread (the
  // tick asks for it when the set of displays changed). Failures are ignored.
  virtual void refresh_screens() = 0;
  // Brings back the application that was in front before (no-op for our pid).
  virtual void refocus_previous_app(std::optional<int32_t> pid) = 0;
  virtual ShellResult set_launch_at_login(bool enabled) = 0;
  virtual std::expected<bool, std::string> launch_at_login_enabled() = 0;
  // Opens a file or folder with the desktop's default handler / shows it in
  // the file manager. Never through a shell command line. reveal_path waits
  // for the desktop's answer (up to seconds): never on the main thread.
  virtual ShellResult open_path(std::string_view path) = 0;
  virtual ShellResult reveal_path(std::string_view path) = 0;
  // Puts a PNG image on the desktop's clipboard (as "image/png").
  virtual ShellResult copy_image(std::string_view png) = 0;
  virtual ShellResult open_url(std::string_view url) = 0;
  // Starts a detached child process (argv[0] is the program); no shell.
  virtual ShellResult spawn_process(const std::vector<std::string>& argv) = 0;
  // Asks the user for a file; the callback gets the chosen path, "" for a
  // place that is not a local file, or nothing when cancelled. It may run on
  // any thread; a shell that can no longer ask drops the callback unanswered.
  virtual void pick_file(PickFileRequest request, std::function<void(std::optional<std::string>)> done) = 0;
  // Ends the event loop and the process with the code.
  virtual void exit_app(int code) = 0;
  // The monitors as the shell last read them on the main thread, kept
  // current by the desktop's own notices of change; none when the shell
  // keeps no such list (then ask list_monitors on the main thread).
  virtual std::optional<MonitorList> watched_monitors() { return std::nullopt; }

  // The rest room's loop video drawn by the desktop under the main window's page,
  // where the page's own video would repaint the whole window for every frame. The
  // scene is a checked scene name; the desktop plays its own copy of that scene's
  // file. play answers false where the window has no such layer (the page plays the
  // video itself), an error where the video cannot be played. Wait for the main
  // thread themselves.
  virtual std::expected<bool, std::string> play_loop_video(std::string_view scene, const PageRect& frame) {
    (void)scene, (void)frame;
    return false;
  }
  virtual ShellResult move_loop_video(const PageRect& frame) {
    (void)frame;
    return {};
  }
  virtual void stop_loop_video() {}

  // ---- main thread ----
  virtual std::expected<std::vector<MonitorInfo>, std::string> list_monitors() = 0;
  // The monitors without their work areas (each work area is its frame): a
  // desktop may have to ask the display server for those every time.
  virtual std::expected<std::vector<MonitorInfo>, std::string> list_monitor_frames() { return list_monitors(); }
  virtual std::expected<std::optional<std::string>, std::string> primary_monitor_name() = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual ShellResult build_window(const WindowOptions& options) = 0;
  virtual std::expected<WindowState, std::string> window_state(std::string_view label) = 0;
  virtual ShellResult show_window(std::string_view label, bool focus) = 0;
  virtual ShellResult hide_window(std::string_view label) = 0;
  virtual ShellResult set_window_frame(std::string_view label, const Rect& frame) = 0;
  // Raises the window above others without activating the application.
  virtual ShellResult order_front(std::string_view label) = 0;
  virtual ShellResult set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
};

}  // namespace tide
