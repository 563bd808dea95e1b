#include "shell/tray_indicator.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "store/file_io.h"

#ifndef TIDE_TRAY_ICON_PATH
#error "TIDE_TRAY_ICON_PATH must name the tray icon"
#endif

__asm__(".section .rodata\n.balign 16\n.global tide_tray_icon_png\ntide_tray_icon_png:\n.incbin \"" TIDE_TRAY_ICON_PATH
        "\"\n.global tide_tray_icon_png_end\ntide_tray_icon_png_end:\n.byte 0\n.previous\n");
extern "C" const char tide_tray_icon_png[];
extern "C" const char tide_tray_icon_png_end[];

// The indicator without its legacy status-icon fallback: a desktop without a tray host
// shows no tray (the desktop launcher brings the window back), and the fallback path
// reads freed memory once a label is set.
extern "C" {
typedef struct {
  AppIndicator parent;
} TideIndicator;
typedef struct {
  AppIndicatorClass parent;
} TideIndicatorClass;
G_DEFINE_TYPE(TideIndicator, tide_indicator, APP_INDICATOR_TYPE)
static void tide_indicator_class_init(TideIndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = nullptr;
  APP_INDICATOR_CLASS(klass)->unfallback = nullptr;
}
static void tide_indicator_init(TideIndicator*) {}
}

namespace tide {

namespace {
constexpr const char* kIconName = "tide-well-tray-symbolic";
}

std::string_view tray_icon_png() {
  return std::string_view(tide_tray_icon_png, static_cast<std::size_t>(tide_tray_icon_png_end - tide_tray_icon_png));
}

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(const std::filesystem::path& iconDir,
                                                                                 const TrayInputs& initial,
                                                                                 OnItem onItem) {
  std::error_code ec;
  std::filesystem::create_directories(iconDir, ec);
  if (ec) return std::unexpected("cannot create the tray icon folder: " + ec.message());
  // Through the program's one writer: a FIFO or a link at the icon's name
  // is replaced, never opened.
  if (auto written = write_file_replacing(iconDir / (std::string(kIconName) + ".png"), tray_icon_png(),
                                          Durability::unsynced, FolderAtName::move_aside);
      !written)
    return std::unexpected("cannot write the tray icon: " + os_error(written.error()));
  std::unique_ptr<TrayIndicator> t(new TrayIndicator());
  t->onItem_ = std::move(onItem);
  t->indicator_ =
      APP_INDICATOR(g_object_new(tide_indicator_get_type(), "id", "main-tray", "category", "ApplicationStatus",
                                 "icon-name", kIconName, "icon-theme-path", iconDir.c_str(), nullptr));
  if (!t->indicator_) return std::unexpected("cannot create the tray indicator");
  t->title_ = tray_title_text(initial.view);
  t->tooltip_ = tray_tooltip_text(initial.view);
  app_indicator_set_title(t->indicator_, t->tooltip_.c_str());
  app_indicator_set_label(t->indicator_, t->title_ ? t->title_->c_str() : "", "");
  t->set_menu(initial.menu);
  app_indicator_set_status(t->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return t;
}

TrayIndicator::~TrayIndicator() {
  if (indicator_) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
}

void TrayIndicator::on_activate(GtkWidget* item, void* self) {
  auto* t = static_cast<TrayIndicator*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tide-id"));
  if (id && t->onItem_) t->onItem_(id);
}

void TrayIndicator::set_menu(const TrayMenuInputs& in) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuItem& item : tray_menu_plan(in)) {
    GtkWidget* w = item.separator() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.separator()) {
      g_object_set_data_full(G_OBJECT(w), "tide-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(&TrayIndicator::on_activate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    gtk_widget_show(w);
  }
  gtk_widget_show(menu);
  // The indicator holds its own reference; the old menu goes when it lets it go.
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  menu_ = menu;
}

void TrayIndicator::apply(const TrayUpdate& u) {
  if (u.setTitle) {
    title_ = u.title;
    app_indicator_set_label(indicator_, title_ ? title_->c_str() : "", "");
  }
  if (u.setTooltip) {
    tooltip_ = u.tooltip;
    app_indicator_set_title(indicator_, tooltip_.c_str());
  }
  if (u.rebuildMenu) set_menu(u.menu);
}

}  // namespace tide
