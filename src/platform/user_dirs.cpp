#include "platform/user_dirs.h"

#include <fstream>
#include <string>

namespace tide {

namespace fs = std::filesystem;

namespace {

// The quoted value of a `KEY="value"` line, with its backslash escapes undone.
std::optional<std::string> quoted_value(std::string_view rest) {
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  rest.remove_prefix(1);
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < rest.size()) {
      out += rest[++i];
      continue;
    }
    out += c;
  }
  return std::nullopt;  // no closing quote
}

}  // namespace

std::optional<fs::path> xdg_user_dir(const fs::path& home, std::string_view name) {
  std::ifstream in(home / ".config" / "user-dirs.dirs");
  if (!in) return std::nullopt;
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::optional<std::string> value;
  for (std::string line; std::getline(in, line);) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.starts_with(key)) continue;
    value = quoted_value(l.substr(key.size()));  // the last line of the key wins, as in the shell
  }
  if (!value) return std::nullopt;
  fs::path dir;
  if (*value == "$HOME" || *value == "$HOME/") return std::nullopt;
  if (value->starts_with("$HOME/"))
    dir = home / value->substr(6);
  else if (value->starts_with("/"))
    dir = *value;
  else
    return std::nullopt;
  dir = dir.lexically_normal();
  if (dir.has_parent_path() && dir.filename().empty()) dir = dir.parent_path();  // a trailing "/"
  if (dir == home.lexically_normal() || dir.lexically_relative(home.lexically_normal()) == ".") return std::nullopt;
  return dir;
}

}  // namespace tide
