#pragma once
// The program's windows on the desktop shell: the main window, the receipt strip and
// the cloud bubbles, each looked up by label before every use.

#include "shell/gtk_shell.h"
#include "windows/window_rules.h"

#include <expected>
#include <string>
#include <vector>

namespace tide {

// Shows the main window in front, creating it when missing. Any thread: elsewhere than
// the main thread it waits up to 10 s for the main thread, then reports success.
std::expected<void, std::string> ensure_main_window(GtkShell& shell);
// Main thread.
std::expected<void, std::string> build_main_window(GtkShell& shell);

std::expected<void, std::string> ensure_receipt_window(GtkShell& shell);  // main thread
// Main thread: the receipt strip at the frame the host worked out, shown above everything.
void position_receipt_window(GtkShell& shell, const ReceiptRect& rect);
void focus_receipt_window(GtkShell& shell);

// "cloud" or "cloud-preview" (main thread).
std::expected<void, std::string> ensure_cloud_window(GtkShell& shell, bool preview);
void show_cloud_panel(GtkShell& shell, const std::string& label, std::int32_t x, std::int32_t y, std::uint32_t width,
                      std::uint32_t height);

// The display marked primary, else the first, else a fallback of 1440 x 900.
ShellDisplay primary_display(const std::vector<ShellDisplay>& displays);

}  // namespace tide
