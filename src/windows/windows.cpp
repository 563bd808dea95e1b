#include "windows/windows.h"

#include <chrono>
#include <cstdio>

namespace tide {

namespace {

WindowSpec main_spec(const ShellDisplay& display) {
  // Shrunk to the primary display's work area where the design's size does not fit.
  const MainSize size = main_window_size(static_cast<int>(display.workWidth), static_cast<int>(display.workHeight));
  WindowSpec s;
  s.label = "main";
  s.page = "index.html#main";
  s.title = kMainTitle;
  s.width = size.width;
  s.height = size.height;
  s.minWidth = size.minWidth;
  s.minHeight = size.minHeight;
  s.centred = true;
  s.visible = true;
  s.videoLayer = true;
  return s;
}

void show_main(GtkShell& shell) { shell.show("main", true); }

}  // namespace

std::expected<void, std::string> build_main_window(GtkShell& shell) {
  return shell.create_window(main_spec(primary_display(shell.list_displays())));
}

std::expected<void, std::string> ensure_main_window(GtkShell& shell) {
  MainQueue& q = shell.main_queue();
  if (q.on_main_thread()) {
    if (shell.has_window("main")) {
      q.post([&shell] { show_main(shell); });
      return {};
    }
    auto r = build_main_window(shell);
    if (!r) std::fprintf(stderr, "[tide] 主窗口构建失败: %s\n", r.error().c_str());
    return r;
  }
  auto answer = q.call<std::expected<void, std::string>>(
      [&shell]() -> std::expected<void, std::string> {
        if (shell.has_window("main")) {
          show_main(shell);
          return {};
        }
        auto r = build_main_window(shell);
        if (!r) std::fprintf(stderr, "[tide] 主窗口构建失败: %s\n", r.error().c_str());
        return r;
      },
      std::chrono::seconds(10));
  if (!answer) {
    std::fprintf(stderr, "[tide] 主窗口创建超时：主线程可能被阻塞\n");
    return {};
  }
  return *answer;
}

std::expected<void, std::string> ensure_receipt_window(GtkShell& shell) {
  if (shell.has_window("receipt")) return {};
  WindowSpec s;
  s.label = "receipt";
  s.title = "receipt";  // never shown: the strip has no title bar
  s.page = "index.html#receipt";
  s.kind = WindowKind::Panel;
  s.width = kReceiptWidth;
  s.height = kReceiptHeight;
  s.visible = false;
  return shell.create_window(s);
}

void position_receipt_window(GtkShell& shell, const ReceiptRect& rect) {
  if (!ensure_receipt_window(shell)) {
    std::fprintf(stderr, "[tide] 小票窗构建失败，旅行/日结小票退回主窗浮层\n");
    return;
  }
  if (!shell.has_window("receipt")) return;
  // X11 places windows in the same top-left logical space as the displays: no conversion.
  shell.main_queue().post([&shell, rect] {
    shell.place("receipt", rect.x, rect.y, static_cast<int>(rect.width), static_cast<int>(rect.height));
  });
}

void focus_receipt_window(GtkShell& shell) { shell.order_front("receipt"); }

std::expected<void, std::string> ensure_cloud_window(GtkShell& shell, bool preview) {
  const std::string label = preview ? "cloud-preview" : "cloud";
  if (shell.has_window(label)) return {};
  WindowSpec s;
  s.label = label;
  s.title = label;  // never shown: the bubble has no title bar
  s.page = preview ? "index.html#cloud-preview" : "index.html#cloud";
  s.kind = preview ? WindowKind::FocusablePanel : WindowKind::Panel;
  s.width = kCloudWidth;
  s.height = kCloudHeight;
  s.visible = false;
  return shell.create_window(s);
}

void show_cloud_panel(GtkShell& shell, const std::string& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height) {
  shell.place(label, x, y, static_cast<int>(width), static_cast<int>(height));
}

ShellDisplay primary_display(const std::vector<ShellDisplay>& displays) {
  for (const auto& d : displays) {
    if (d.primary) return d;
  }
  if (!displays.empty()) return displays.front();
  ShellDisplay f;
  f.id = "fallback";
  f.name = "主显示器";
  f.frameWidth = 1440;
  f.frameHeight = 900;
  f.workY = 25;
  f.workWidth = 1440;
  f.workHeight = 875;
  f.primary = true;
  return f;
}

}  // namespace tide
