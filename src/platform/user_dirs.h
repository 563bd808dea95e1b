// The desktop's own names for the user's folders (Pictures, Downloads, …) as
// `xdg-user-dir` reads them from ~/.config/user-dirs.dirs: a Chinese desktop
// calls its pictures folder ~/图片, and the file manager shows that one.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tide {

// The folder of XDG_<name>_DIR (name as "PICTURES") in home/.config/user-dirs.dirs.
// "$HOME/…" is relative to `home`, anything else must be absolute. None when the
// file or the line is missing or malformed, or when it names home itself (the
// desktop's way of saying the folder is not wanted).
std::optional<std::filesystem::path> xdg_user_dir(const std::filesystem::path& home, std::string_view name);

}  // namespace tide
