#include "platform/fs_root.h"
#include "platform/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

namespace tide {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

FsRoot::FsRoot(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  if (root_.empty()) root_ = "/";
}

std::string FsRoot::path(std::string_view system_path) const {
  while (!system_path.empty() && system_path.front() == '/') system_path.remove_prefix(1);
  std::string out = root_;
  if (out.back() != '/') out += '/';
  out += system_path;
  return out;
}

std::optional<std::string> FsRoot::read_text(std::string_view system_path, std::size_t limit) const {
  // Plain read(2): files under /proc and /sys report a size of 0.
  UniqueFd fd(::open(path(system_path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  while (text.size() < limit) {
    ssize_t n = ::read(fd.get(), buffer.data(), std::min(buffer.size(), limit - text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return text;
}

std::optional<std::string> FsRoot::read_line(std::string_view system_path) const {
  auto text = read_text(system_path, 4096);
  if (!text) return std::nullopt;
  std::string_view view = *text;
  return std::string(trim(view.substr(0, view.find('\n'))));
}

std::vector<std::string> FsRoot::list(std::string_view system_path) const {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(path(system_path).c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::ranges::sort(names);
  return names;
}

std::optional<std::string> FsRoot::read_link(std::string_view system_path) const {
  std::array<char, 512> buffer{};
  ssize_t n = ::readlink(path(system_path).c_str(), buffer.data(), buffer.size());
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace tide
