// A desktop shell double for tests and the harness. It keeps windows, displays
// and the tray cache in memory, runs main-thread jobs inline on the calling
// thread and reports every call as a JSON object {"op": NAME, ...} to the
// shell sink and every event to the event sink.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <mutex>
#include <nlohmann/json.hpp>

#include "host/shell_port.h"

namespace tide {

class FakeShell : public ShellPort {
 public:
  struct Window {
    WindowOptions options;
    bool visible = false;
    bool minimized = false;
    Rect frame;
    uint64_t page = 0;  // the page load (page_serial)
  };
  using OpSink = std::function<void(const nlohmann::ordered_json& op)>;
  using EventSink =
      std::function<void(std::string_view event, std::optional<std::string_view> target, std::string_view payloadJson)>;

  FakeShell();

  // ---- test controls ----
  void set_op_sink(OpSink sink);
  void set_event_sink(EventSink sink);
  // The default list: one primary display, frame {0,0,1440,900}, work area
  // {0,25,1440,875}, scale 2.0.
  void set_monitors(std::vector<MonitorInfo> monitors, std::optional<std::string> primary);
  void fail_monitors(bool fail);
  void queue_dialog_answer(std::optional<std::string> path);
  void fail_window_builds(bool fail);
  // Every event sent to the window's page fails (a page that cannot take it).
  void fail_emits(std::string_view label, bool fail);
  // The window's page loads again (a reload): it holds no snapshot.
  void reload_page(std::string_view label);
  // The user minimises (or restores) a window.
  void set_minimized(std::string_view label, bool minimized);
  void set_launch_at_login_error(std::optional<std::string> error);
  // The file manager and the folder opener both fail with this text.
  void set_reveal_error(std::optional<std::string> error);
  // The notification service's answer (default "granted").
  void set_notification_state(std::string state);
  std::vector<nlohmann::ordered_json> ops() const;
  void clear_ops();
  std::optional<Window> window(std::string_view label) const;
  std::optional<int> exit_code() const;

  // ---- ShellPort ----
  bool is_main_thread() const override { return true; }
  ShellResult post_main(MainJob job) override;
  ShellResult emit(std::string_view event, std::string_view payloadJson,
                   std::optional<std::string_view> target) override;
  std::vector<std::string> shown_windows() override;
  uint64_t page_serial(std::string_view label) override;
  // Plans with the tray's real rules and reports the change as a "tray" op.
  void refresh_tray(TrayCache& cache, const TrayInputs& inputs, bool force) override;
  ShellResult show_notification(std::string_view title, std::string_view body) override;
  std::string notification_state() override;
  ShellResult ensure_main_window() override;
  ShellResult place_receipt_window(uint32_t fontScale, const Rect& frame) override;
  void refresh_screens() override;
  void refocus_previous_app(std::optional<int32_t> pid) override;
  ShellResult set_launch_at_login(bool enabled) override;
  std::expected<bool, std::string> launch_at_login_enabled() override;
  ShellResult open_path(std::string_view path) override;
  ShellResult reveal_path(std::string_view path) override;
  // Recorded with the image's size; the bytes are kept (clipboard_image).
  ShellResult copy_image(std::string_view png) override;
  std::string clipboard_image() const;
  ShellResult open_url(std::string_view url) override;
  ShellResult spawn_process(const std::vector<std::string>& argv) override;
  void pick_file(PickFileRequest request, std::function<void(std::optional<std::string>)> done) override;
  void exit_app(int code) override;
  // Recorded; a fake window has no video layer, so play answers false.
  std::expected<bool, std::string> play_loop_video(std::string_view scene, const PageRect& frame) override;
  ShellResult move_loop_video(const PageRect& frame) override;
  void stop_loop_video() override;

  std::expected<std::vector<MonitorInfo>, std::string> list_monitors() override;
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
  void record(nlohmann::ordered_json op);

  mutable std::recursive_mutex mutex_;
  OpSink opSink_;
  EventSink eventSink_;
  std::vector<nlohmann::ordered_json> ops_;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<MonitorInfo> monitors_;
  std::optional<std::string> primary_;
  bool failMonitors_ = false;
  bool failBuilds_ = false;
  std::set<std::string, std::less<>> failEmits_;
  uint64_t pageLoads_ = 0;
  bool launchAtLogin_ = false;
  std::optional<std::string> launchError_;
  std::optional<std::string> revealError_;
  std::string clipboardImage_;
  std::string notificationState_ = "granted";
  std::deque<std::optional<std::string>> dialogAnswers_;
  std::optional<int> exitCode_;
};

nlohmann::ordered_json rect_json(const Rect& r);

}  // namespace tide
