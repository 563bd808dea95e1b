#pragma once
// Launch at login (an XDG autostart entry) and the desktop launcher through which a
// relaunch brings the running instance's main window back.

#include <expected>
#include <filesystem>
#include <string>

namespace tide {

inline constexpr const char* kDesktopEntryId = "app.tidemark.TideWell";
// The autostart entry's own argument: a start at login stays in the tray, while every
// other launch (the application menu, a terminal) opens the main window.
inline constexpr const char* kLoginStartArg = "--autostart";

// Whether the command line (without the program name) is the autostart entry's.
bool is_login_start(int argc, const char* const* argv);

// The program path quoted for an Exec line (desktop entry quoting rules).
std::string desktop_exec_quote(const std::filesystem::path& program);

// Writes (enable) or removes (disable) config_home/autostart/app.tidemark.TideWell.desktop.
std::expected<void, std::string> set_launch_at_login(bool enable, const std::filesystem::path& config_home,
                                                     const std::filesystem::path& program);
bool launch_at_login_enabled(const std::filesystem::path& config_home);
// Gives an autostart entry written before the login argument existed that argument, so
// that the next login starts in the tray; the rest of the entry stays as it is. No entry,
// or one that has it, is left alone.
std::expected<void, std::string> refresh_launch_at_login(const std::filesystem::path& config_home);

// Writes data_home/applications/app.tidemark.TideWell.desktop and the icon beside the
// icon theme, when they differ from what is there.
std::expected<void, std::string> install_desktop_launcher(const std::filesystem::path& data_home,
                                                          const std::filesystem::path& program,
                                                          const std::string& iconPng);

// $XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME or ~/.local/share.
std::filesystem::path xdg_config_home();
std::filesystem::path xdg_data_home();

}  // namespace tide
