#pragma once
// Every file the Linux probes read is named by its absolute system path and
// read below one root folder: "/" on a real machine, a fixture folder in tests.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tide {

class FsRoot {
 public:
  explicit FsRoot(std::string root = "/");

  // The real path of an absolute system path ("/proc/stat" -> root + "proc/stat").
  std::string path(std::string_view system_path) const;
  // The file's text, at most `limit` bytes; none when it cannot be read.
  std::optional<std::string> read_text(std::string_view system_path, std::size_t limit = 64 * 1024) const;
  // The first line of the file without its line end and surrounding blanks.
  std::optional<std::string> read_line(std::string_view system_path) const;
  // Names in a folder, sorted; empty when it cannot be listed.
  std::vector<std::string> list(std::string_view system_path) const;
  // A symbolic link's target text; none when it is not a readable link.
  std::optional<std::string> read_link(std::string_view system_path) const;

 private:
  std::string root_;
};

std::string_view trim(std::string_view text);

}  // namespace tide
