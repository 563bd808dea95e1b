#pragma once
// The host's view of the desktop, carried out by the GTK shell.

#include "host/shell_port.h"
#include "screens/screen_list.h"
#include "shell/gtk_shell.h"
#include "shell/monitor_watch.h"
#include "shell/tray_indicator.h"

#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

namespace tide {

// Where a file dialog opens: the folder used last, else the user's documents folder
// (xdg-user-dir DOCUMENTS), else home. Each is taken only when it is a folder now.
std::string file_dialog_folder(const std::string& lastUsed, const char* documents, const char* home);

class GtkDesktop final : public ShellPort {
 public:
  // Main thread.
  GtkDesktop(GtkShell& shell, std::function<void(int)> exit);

  // The tray, once built (main thread).
  void attach_tray(TrayIndicator* tray) { tray_ = tray; }

  // Rebuilds the screen list from the display's monitors; does nothing off the main
  // thread. refresh_screens() queues it from anywhere.
  void refresh_screens_now();
  const ScreenList& screens() const { return screens_; }

  bool is_main_thread() const override;
  ShellResult post_main(MainJob job) override;
  ShellResult emit(std::string_view event, std::string_view payloadJson,
                   std::optional<std::string_view> target) override;
  std::vector<std::string> shown_windows() override;
  uint64_t page_serial(std::string_view label) override;
  void refresh_tray(TrayCache& cache, const TrayInputs& inputs, bool force) override;
  ShellResult show_notification(std::string_view title, std::string_view body) override;
  std::string notification_state() override;
  ShellResult ensure_main_window() override;
  ShellResult place_receipt_window(uint32_t fontScale, const Rect& frame) override;
  void refresh_screens() override;
  void refocus_previous_app(std::optional<int32_t> pid) override;
  ShellResult set_launch_at_login(bool enabled) override;
  std::expected<bool, std::string> launch_at_login_enabled() override;
  // Rebuilds what every start writes for the desktop: the menu's launcher
  // and its icon (`iconPng`, none when empty), and an earlier version's
  // autostart entry. Never on the main thread (the disk may stall); one at a
  // time with set_launch_at_login, so that a switch made meanwhile stands.
  void install_desktop_files(const std::string& iconPng);
  ShellResult open_path(std::string_view path) override;
  ShellResult reveal_path(std::string_view path) override;
  ShellResult copy_image(std::string_view png) override;
  ShellResult open_url(std::string_view url) override;
  ShellResult spawn_process(const std::vector<std::string>& argv) override;
  void pick_file(PickFileRequest request, std::function<void(std::optional<std::string>)> done) override;
  // Main thread, when the program quits: the file dialogs on screen close,
  // answered as cancelled (each runs a loop of its own inside the main loop,
  // which would keep the program until the user answered), and any asked
  // for later is answered so without being shown.
  void close_file_dialogs();
  void exit_app(int code) override;
  std::optional<MonitorList> watched_monitors() override;
  std::expected<bool, std::string> play_loop_video(std::string_view scene, const PageRect& frame) override;
  ShellResult move_loop_video(const PageRect& frame) override;
  void stop_loop_video() override;
  // How many times the watched monitors were read (once at the start, then
  // once for each change the desktop told of).
  std::uint64_t monitor_reads() const { return monitors_.reads(); }

  std::expected<std::vector<MonitorInfo>, std::string> list_monitors() override;
  std::expected<std::vector<MonitorInfo>, std::string> list_monitor_frames() override;
  std::expected<std::optional<std::string>, std::string> primary_monitor_name() override;
  bool has_window(std::string_view label) override;
  ShellResult build_window(const WindowOptions& options) override;
  std::expected<WindowState, std::string> window_state(std::string_view label) override;
  ShellResult show_window(std::string_view label, bool focus) override;
  ShellResult hide_window(std::string_view label) override;
  ShellResult set_window_frame(std::string_view label, const Rect& frame) override;
  ShellResult order_front(std::string_view label) override;
  ShellResult set_ignore_cursor_events(std::string_view label, bool ignore) override;

 private:
  GtkShell& shell_;
  std::function<void(int)> exit_;
  TrayIndicator* tray_ = nullptr;
  ScreenList screens_;
  MonitorWatch monitors_;
  std::string lastDialogFolder_;  // main thread only (the dialogs run there)
  std::vector<void*> openDialogs_;  // main thread only: the GtkNativeDialogs being run
  bool dialogsClosed_ = false;      // main thread only
  std::mutex entriesMutex_;       // the autostart entry's writers; never the main thread
};

// Gives the input focus to a top-level window of the process (X11 activation request).
void activate_process_window(int pid);

}  // namespace tide
