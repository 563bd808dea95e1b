// Small file-system steps shared by the save, the load path and backups,
// as thin wrappers over the POSIX calls; errors are errno values.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tide {

// Creates `dir` and its missing parents, each 0700 whatever the umask.
std::expected<void, int> make_private_dirs(const std::filesystem::path& dir);

// Creates or truncates `file` (never through a link) as 0600, writes every
// byte and syncs it; on failure the file it wrote is removed, so that a full
// disk keeps no truncated copy.
std::expected<void, int> write_file_synced(const std::filesystem::path& file, std::string_view bytes);

// Creates `file`, which must not exist yet, as 0600, writes every byte and
// syncs it; on failure nothing is left at `file`.
std::expected<void, int> write_new_file_synced(const std::filesystem::path& file, std::string_view bytes);

// Writes `file` through a fresh 0600 temporary sibling that is synced and
// renamed over it, so a failure never leaves a partial file at `file`.
std::expected<void, int> write_file_replacing(const std::filesystem::path& file, std::string_view bytes);

// Removes `file` when it is a regular file: a folder or a link in its place
// is not ours to remove (unlink never follows a link, but the link may be
// somebody's). Failures other than its absence are logged.
void remove_if_regular(const std::filesystem::path& file);

// Syncs a folder so that a rename inside it is durable; failures are logged.
void sync_dir(const std::filesystem::path& dir);

// Far above any real data file (ten busy years take about 110 MiB); a file
// that grows without end stops here.
inline constexpr std::size_t kReadCap = std::size_t{256} << 20;

// Reads a regular file whole. Opened without blocking and checked before a
// byte is read, so that a FIFO cannot hold the caller and a device cannot
// fill its memory: anything but a regular file is EINVAL, and a file of
// more than `cap` bytes (or one that grows past it) EFBIG.
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file, std::size_t cap = kReadCap);

// The operating system's description of an errno value.
std::string os_error(int err);

// The same failure in a few Chinese words for a sentence the user reads
// ("目标是一个文件夹" for EISDIR); the system's own text goes to standard
// error, marked "[tide] ".
std::string os_error_words(int err);

}  // namespace tide
