// The folders that hold this user's data.
#pragma once

#include <expected>
#include <filesystem>

namespace tide {

// A private folder for this user: creates `dir` and its missing parents, each
// 0700; when it exists already, is a folder of this user and not a link,
// tightens it to 0700. Anything else found there is left as it is. Errors are
// errno values.
std::expected<void, int> ensure_private_dir(const std::filesystem::path& dir);

}  // namespace tide
