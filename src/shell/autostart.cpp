#include "shell/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "store/file_io.h"

namespace tide {

namespace {

std::filesystem::path env_dir(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/") / fallback;
}

// Far above any desktop entry: whatever stands at the autostart entry's
// name is read only as a regular file of at most this size.
constexpr std::size_t kEntryCap = std::size_t{1} << 20;

// Writes through a fresh temporary file of our own and a rename, so a reader
// never sees half a file and nothing at the name (a link, a FIFO, a folder)
// is ever opened: a folder is moved aside. Unsynced: every start writes these
// files again, and a stalled disk must not hold the start.
std::expected<void, std::string> write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + path.parent_path().string() + ": " + ec.message());
  // What is there is compared only as a regular file of the text's size at most.
  if (auto there = read_file_bytes(path, text.size()); there && *there == text) return {};
  if (auto written = write_file_replacing(path, text, Durability::unsynced, FolderAtName::move_aside); !written)
    return std::unexpected("cannot write " + path.string() + ": " + os_error(written.error()));
  return {};
}

std::string entry_text(const std::filesystem::path& program, bool autostart) {
  std::string s =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=TideMark\n"
      "Name[zh_CN]=潮井\n"
      "Comment=潮井\n";
  s += "Exec=" + desktop_exec_quote(program) + (autostart ? std::string(" ") + kLoginStartArg : "") + "\n";
  s += "Icon=" + std::string(kDesktopEntryId) + "\n";
  s += "Terminal=false\nCategories=Utility;\nStartupNotify=false\n";
  if (autostart) s += "X-GNOME-Autostart-enabled=true\n";
  return s;
}

std::filesystem::path autostart_entry(const std::filesystem::path& config_home) {
  return config_home / "autostart" / (std::string(kDesktopEntryId) + ".desktop");
}

}  // namespace

bool is_login_start(int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == kLoginStartArg) return true;
  }
  return false;
}

std::filesystem::path xdg_config_home() { return env_dir("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path xdg_data_home() { return env_dir("XDG_DATA_HOME", ".local/share"); }

std::string desktop_exec_quote(const std::filesystem::path& program) {
  // Inside double quotes, ", `, $ and \ are escaped with a backslash; the desktop file
  // parser then un-escapes backslashes once more, so each backslash is doubled again.
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '\\') {
      quoted += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '\n') continue;
    quoted += c;
  }
  quoted += "\"";
  return quoted;
}

std::expected<void, std::string> set_launch_at_login(bool enable, const std::filesystem::path& config_home,
                                                     const std::filesystem::path& program) {
  const auto path = autostart_entry(config_home);
  if (!enable) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return std::unexpected("cannot remove " + path.string() + ": " + ec.message());
    return {};
  }
  return write_file(path, entry_text(std::filesystem::absolute(program), true));
}

bool launch_at_login_enabled(const std::filesystem::path& config_home) {
  std::error_code ec;
  return std::filesystem::is_regular_file(autostart_entry(config_home), ec);
}

std::expected<void, std::string> refresh_launch_at_login(const std::filesystem::path& config_home) {
  const auto path = autostart_entry(config_home);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  auto read = read_file_bytes(path, kEntryCap);
  if (!read) return std::unexpected("cannot read " + path.string() + ": " + os_error(read.error()));
  const std::string& text = *read;
  std::string out;
  bool changed = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Exec=")) {
      const std::string_view tail(line.data() + 5, line.size() - 5);
      bool has = false;
      for (std::size_t at = tail.find(kLoginStartArg); at != std::string_view::npos;
           at = tail.find(kLoginStartArg, at + 1)) {
        const std::size_t end = at + std::string_view(kLoginStartArg).size();
        if (at > 0 && tail[at - 1] == ' ' && (end == tail.size() || tail[end] == ' ')) has = true;
      }
      if (!has) {
        line += std::string(" ") + kLoginStartArg;
        changed = true;
      }
    }
    out += line + "\n";
  }
  if (!changed) return {};
  return write_file(path, out);
}

std::expected<void, std::string> install_desktop_launcher(const std::filesystem::path& data_home,
                                                          const std::filesystem::path& program,
                                                          const std::string& iconPng) {
  if (auto r = write_file(data_home / "applications" / (std::string(kDesktopEntryId) + ".desktop"),
                          entry_text(std::filesystem::absolute(program), false));
      !r) {
    return r;
  }
  if (iconPng.empty()) return {};
  return write_file(data_home / "icons" / "hicolor" / "64x64" / "apps" / (std::string(kDesktopEntryId) + ".png"),
                    iconPng);
}

}  // namespace tide
