#include "testing/fake_shell.h"

namespace tide {

using ojson = nlohmann::ordered_json;

ojson rect_json(const Rect& r) { return ojson{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

FakeShell::FakeShell() {
  MonitorInfo builtIn;
  builtIn.name = "Built-in";
  builtIn.frame = {0, 0, 1440, 900};
  builtIn.workArea = {0, 25, 1440, 875};
  builtIn.scaleFactor = 2.0;
  monitors_.push_back(builtIn);
  primary_ = "Built-in";
}

void FakeShell::set_op_sink(OpSink sink) {
  std::lock_guard lock(mutex_);
  opSink_ = std::move(sink);
}
void FakeShell::set_event_sink(EventSink sink) {
  std::lock_guard lock(mutex_);
  eventSink_ = std::move(sink);
}
void FakeShell::set_monitors(std::vector<MonitorInfo> monitors, std::optional<std::string> primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  primary_ = std::move(primary);
}
void FakeShell::fail_monitors(bool fail) {
  std::lock_guard lock(mutex_);
  failMonitors_ = fail;
}
void FakeShell::queue_dialog_answer(std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  dialogAnswers_.push_back(std::move(path));
}
void FakeShell::fail_window_builds(bool fail) {
  std::lock_guard lock(mutex_);
  failBuilds_ = fail;
}
void FakeShell::set_minimized(std::string_view label, bool minimized) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.minimized = minimized;
}
void FakeShell::set_launch_at_login_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  launchError_ = std::move(error);
}
void FakeShell::set_reveal_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  revealError_ = std::move(error);
}
std::vector<ojson> FakeShell::ops() const {
  std::lock_guard lock(mutex_);
  return ops_;
}
void FakeShell::clear_ops() {
  std::lock_guard lock(mutex_);
  ops_.clear();
}
std::optional<FakeShell::Window> FakeShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}
std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exitCode_;
}

void FakeShell::record(ojson op) {
  std::lock_guard lock(mutex_);
  ops_.push_back(op);
  if (opSink_) opSink_(op);
}

ShellResult FakeShell::post_main(MainJob job) {
  // The fake's "main thread" is whoever calls: jobs run at once.
  if (job) job();
  return {};
}

ShellResult FakeShell::emit(std::string_view event, std::string_view payloadJson,
                            std::optional<std::string_view> target) {
  std::lock_guard lock(mutex_);
  if (target && failEmits_.contains(*target)) return std::unexpected(std::string("the page did not take the event"));
  if (eventSink_) eventSink_(event, target, payloadJson);
  return {};
}

void FakeShell::fail_emits(std::string_view label, bool fail) {
  std::lock_guard lock(mutex_);
  if (fail)
    failEmits_.emplace(label);
  else
    failEmits_.erase(std::string(label));
}

std::vector<std::string> FakeShell::shown_windows() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_)
    if (w.visible && !w.minimized) out.push_back(label);
  return out;
}

uint64_t FakeShell::page_serial(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? 0 : it->second.page;
}

void FakeShell::reload_page(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second.page = ++pageLoads_;
}

void FakeShell::refresh_tray(TrayCache& cache, const TrayInputs& inputs, bool force) {
  if (!cache.present) return;
  auto update = plan_tray_refresh(cache, inputs, force);
  if (!update) return;
  ojson op = {{"op", "tray"}};
  if (update->setTitle) op["title"] = update->title ? ojson(*update->title) : ojson(nullptr);
  if (update->setTooltip) op["tooltip"] = update->tooltip;
  if (update->rebuildMenu) {
    ojson menu = ojson::array();
    for (const auto& item : tray_menu_plan(update->menu))
      menu.push_back(item.separator() ? ojson(nullptr) : ojson{{"id", item.id}, {"text", item.text}});
    op["menu"] = std::move(menu);
  }
  record(std::move(op));
}

ShellResult FakeShell::show_notification(std::string_view title, std::string_view body) {
  record({{"op", "notification"}, {"title", title}, {"body", body}});
  return {};
}

std::string FakeShell::notification_state() {
  std::lock_guard lock(mutex_);
  return notificationState_;
}

void FakeShell::set_notification_state(std::string state) {
  std::lock_guard lock(mutex_);
  notificationState_ = std::move(state);
}

void FakeShell::refresh_screens() { record({{"op", "refresh_screens"}}); }

ShellResult FakeShell::ensure_main_window() {
  std::lock_guard lock(mutex_);
  if (!windows_.contains("main")) {
    WindowOptions main;
    main.label = "main";
    main.url = "index.html#main";
    main.title = "TideMark";
    main.width = 1200;
    main.height = 800;
    if (auto built = build_window(main); !built) return built;
  }
  return show_window("main", true);
}

ShellResult FakeShell::place_receipt_window(uint32_t fontScale, const Rect& frame) {
  std::lock_guard lock(mutex_);
  if (!windows_.contains("receipt")) {
    WindowOptions receipt;
    receipt.label = "receipt";
    receipt.url = "index.html#receipt";
    receipt.visible = false;
    receipt.panel = true;
    if (auto built = build_window(receipt); !built) return built;
  }
  record({{"op", "place_receipt_window"},
          {"fontScale", fontScale},
          {"frame", {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}}}});
  windows_["receipt"].visible = true;
  windows_["receipt"].frame = frame;
  return {};
}

void FakeShell::refocus_previous_app(std::optional<int32_t> pid) {
  if (!pid) return;
  record({{"op", "refocus_previous_app"}, {"pid", *pid}});
}

ShellResult FakeShell::set_launch_at_login(bool enabled) {
  std::lock_guard lock(mutex_);
  record({{"op", "set_launch_at_login"}, {"enabled", enabled}});
  if (launchError_) return std::unexpected(*launchError_);
  launchAtLogin_ = enabled;
  return {};
}

std::expected<bool, std::string> FakeShell::launch_at_login_enabled() {
  std::lock_guard lock(mutex_);
  return launchAtLogin_;
}

ShellResult FakeShell::open_path(std::string_view path) {
  record({{"op", "open_path"}, {"path", path}});
  return {};
}
ShellResult FakeShell::reveal_path(std::string_view path) {
  std::lock_guard lock(mutex_);
  record({{"op", "reveal_path"}, {"path", path}});
  if (revealError_) return std::unexpected(*revealError_);
  return {};
}
ShellResult FakeShell::copy_image(std::string_view png) {
  std::lock_guard lock(mutex_);
  record({{"op", "copy_image"}, {"bytes", png.size()}});
  clipboardImage_ = std::string(png);
  return {};
}
std::string FakeShell::clipboard_image() const {
  std::lock_guard lock(mutex_);
  return clipboardImage_;
}
ShellResult FakeShell::open_url(std::string_view url) {
  record({{"op", "open_url"}, {"url", url}});
  return {};
}
namespace {
ojson page_rect(const PageRect& r) { return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }
}  // namespace

std::expected<bool, std::string> FakeShell::play_loop_video(std::string_view scene, const PageRect& frame) {
  record({{"op", "play_loop_video"}, {"scene", scene}, {"frame", page_rect(frame)}});
  return false;
}
ShellResult FakeShell::move_loop_video(const PageRect& frame) {
  record({{"op", "move_loop_video"}, {"frame", page_rect(frame)}});
  return {};
}
void FakeShell::stop_loop_video() { record({{"op", "stop_loop_video"}}); }
ShellResult FakeShell::spawn_process(const std::vector<std::string>& argv) {
  record({{"op", "spawn_process"}, {"argv", argv}});
  return {};
}

void FakeShell::pick_file(PickFileRequest request, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> answer;
  {
    std::lock_guard lock(mutex_);
    if (!dialogAnswers_.empty()) {
      answer = std::move(dialogAnswers_.front());
      dialogAnswers_.pop_front();
    }
  }
  record({{"op", "file_dialog"},
          {"kind", request.kind == FileDialogKind::Save ? "save" : "open"},
          {"title", request.title},
          {"defaultName", request.defaultName},
          {"filter", request.filterName},
          {"extensions", request.extensions},
          {"answer", answer ? ojson(*answer) : ojson(nullptr)}});
  if (done) done(std::move(answer));
}

void FakeShell::exit_app(int code) {
  {
    std::lock_guard lock(mutex_);
    exitCode_ = code;
  }
  record({{"op", "exit"}, {"code", code}});
}

std::expected<std::vector<MonitorInfo>, std::string> FakeShell::list_monitors() {
  std::lock_guard lock(mutex_);
  if (failMonitors_) return std::unexpected(std::string("no monitors"));
  return monitors_;
}

std::expected<std::optional<std::string>, std::string> FakeShell::primary_monitor_name() {
  std::lock_guard lock(mutex_);
  if (failMonitors_) return std::unexpected(std::string("no monitors"));
  return primary_;
}

bool FakeShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

ShellResult FakeShell::build_window(const WindowOptions& options) {
  std::lock_guard lock(mutex_);
  if (failBuilds_) return std::unexpected(std::string("window build failed"));
  Window w;
  w.options = options;
  w.visible = options.visible;
  w.frame = Rect{options.x, options.y, options.width, options.height};
  w.page = ++pageLoads_;
  windows_[options.label] = w;
  record({{"op", "build_window"}, {"label", options.label}, {"url", options.url}, {"visible", options.visible}});
  return {};
}

std::expected<WindowState, std::string> FakeShell::window_state(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  WindowState state;
  state.visible = it->second.visible;
  state.minimized = it->second.minimized;
  return state;
}

ShellResult FakeShell::show_window(std::string_view label, bool focus) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  it->second.visible = true;
  it->second.minimized = false;
  record({{"op", "show_window"}, {"label", label}, {"focus", focus}});
  return {};
}

ShellResult FakeShell::hide_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  it->second.visible = false;
  record({{"op", "hide_window"}, {"label", label}});
  return {};
}

ShellResult FakeShell::set_window_frame(std::string_view label, const Rect& frame) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  it->second.frame = frame;
  record({{"op", "set_window_frame"}, {"label", label}, {"frame", rect_json(frame)}});
  return {};
}

ShellResult FakeShell::order_front(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  it->second.visible = true;
  record({{"op", "order_front"}, {"label", label}});
  return {};
}

ShellResult FakeShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::unexpected(std::string("no window"));
  (void)ignore;
  return {};
}

}  // namespace tide
