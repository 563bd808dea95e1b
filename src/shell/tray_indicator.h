#pragma once
// The tray on the desktop: an Ayatana indicator with a GTK menu. The status title is
// the indicator's label and the tooltip its title. Main thread only.

#include "tray/tray_plan.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace tide {

// The embedded 36 x 36 template icon (PNG bytes).
std::string_view tray_icon_png();

class TrayIndicator {
 public:
  using OnItem = std::function<void(const std::string& id)>;

  // Writes the icon into iconDir and builds the indicator "main-tray" with the
  // initial title, tooltip and menu.
  static std::expected<std::unique_ptr<TrayIndicator>, std::string> create(const std::filesystem::path& iconDir,
                                                                           const TrayInputs& initial, OnItem onItem);
  ~TrayIndicator();
  TrayIndicator(const TrayIndicator&) = delete;
  TrayIndicator& operator=(const TrayIndicator&) = delete;

  void apply(const TrayUpdate& update);

  // What the tray shows now (for tests and diagnostics).
  const std::optional<std::string>& title() const { return title_; }
  const std::string& tooltip() const { return tooltip_; }

 private:
  TrayIndicator() = default;
  void set_menu(const TrayMenuInputs& in);
  static void on_activate(GtkWidget* item, void* self);

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  OnItem onItem_;
  std::optional<std::string> title_;
  std::string tooltip_;
};

}  // namespace tide
