// Small file-system steps shared by the save, the load path and backups,
// as thin wrappers over the POSIX calls; errors are errno values.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tide {

// Creates `dir` and its missing parents, each 0700 whatever the umask.
std::expected<void, int> make_private_dirs(const std::filesystem::path& dir);

// Whether a write reaches the disk before it returns: the data file's
// saves do; files that every start writes again (the launcher, its icon)
// do not, so that a stalled disk holds nobody.
enum class Durability : bool { unsynced, synced };

// What a writer does with a folder standing at the name it writes.
enum class FolderAtName : bool { move_aside, refuse };

// Frees the name `file` for a fresh file: a folder there is renamed to a
// free sibling "<name>.aside-N" (or, with FolderAtName::refuse, left and
// answered EISDIR); anything else (a file, a FIFO, a socket, a device node,
// a link) is unlinked, a link itself and never what it points at.
std::expected<void, int> clear_name(const std::filesystem::path& file, FolderAtName folders = FolderAtName::move_aside);

// The one way the program creates a file in its folders: `file` is made
// afresh as 0600 (O_CREAT|O_EXCL|O_NOFOLLOW|O_NONBLOCK), after whatever
// stood at its name was cleared (clear_name), so that no leftover, FIFO,
// link or second hard link is ever opened or written through. Every byte is
// written, and synced when asked; on failure the file this call made is
// removed, so that a full disk keeps no truncated copy. A synced write
// counts `progress` up as its bytes reach the disk, a few megabytes at a time.
std::expected<void, int> write_fresh_file(const std::filesystem::path& file, std::string_view bytes,
                                          Durability durability, FolderAtName folders = FolderAtName::move_aside,
                                          std::atomic<std::uint64_t>* progress = nullptr);

// What may call off a write_file_replacing in flight (the program's quit):
// told the temporary file's name once it exists, and asked before the
// rename; a false from either ends the write with ECANCELED, its temporary
// file removed and nothing put at the name.
class ReplaceGuard {
 public:
  virtual bool temp_made(const std::filesystem::path& tmp) = 0;
  virtual bool may_rename() = 0;

 protected:
  ~ReplaceGuard() = default;
};

// Writes `file` through a fresh 0600 temporary sibling (a mkostemp name)
// renamed over it, so a reader never sees a partial file: a link, FIFO or
// file at `file` is replaced as a name, never opened, and a folder there is
// moved aside, or refused (EISDIR) where the user chose the name. Synced,
// and the folder after the rename, when asked.
std::expected<void, int> write_file_replacing(const std::filesystem::path& file, std::string_view bytes,
                                              Durability durability, FolderAtName folders,
                                              ReplaceGuard* guard = nullptr);

// Renames `from` over `to`; a folder at `to` is moved aside first (as
// clear_name does) or refused, anything else there is replaced by the
// rename itself.
std::expected<void, int> rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                                     FolderAtName folders = FolderAtName::move_aside);

// Removes `file` when it is a regular file: a folder or a link in its place
// is not ours to remove (unlink never follows a link, but the link may be
// somebody's). Failures other than its absence are logged.
void remove_if_regular(const std::filesystem::path& file);

// Syncs a folder so that a rename inside it is durable; failures are logged.
void sync_dir(const std::filesystem::path& dir);

// What the program reads back of a file it wrote: far above any real
// history (ten busy years take about 110 MiB, 250,000 events 265 MiB). It
// exists only against sparse or endless files; a save whose text would pass
// it is refused, never written (a file the program wrote is one it reads).
inline constexpr std::size_t kDataFileCap = std::size_t{2} << 30;

// Reads a regular file whole. Opened without blocking and checked before a
// byte is read, so that a FIFO cannot hold the caller and a device cannot
// fill its memory: anything but a regular file is EINVAL, and a file of
// more than `cap` bytes (or one that grows past it) EFBIG.
std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file, std::size_t cap = kDataFileCap);

// The operating system's description of an errno value.
std::string os_error(int err);

// The same failure in a few Chinese words for a sentence the user reads
// ("目标是一个文件夹" for EISDIR); the system's own text goes to standard
// error, marked "[tide] ".
std::string os_error_words(int err);

// The same words for a failure at `file`; where an object stands in the way
// (a folder at the name a file is written to) its full path follows, so that
// the user can find it and take it away: "目标是一个文件夹（/…/tide-well.tmp）".
std::string os_error_words_at(int err, const std::filesystem::path& file);

}  // namespace tide
