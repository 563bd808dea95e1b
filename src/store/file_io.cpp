#include "store/file_io.h"

#include "core/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tide {

namespace {

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::string os_error(int err) { return std::strerror(err); }

std::string os_error_words(int err) {
  std::fprintf(stderr, "[tide] file operation failed: %s\n", std::strerror(err));
  switch (err) {
    case ENOENT:
      return "文件夹不存在";
    case EISDIR:
      return "目标是一个文件夹";
    case ENOTDIR:
      return "路径中有一项不是文件夹";
    case EACCES:
    case EPERM:
      return "没有权限";
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case EFBIG:
      return "文件超过系统允许的大小";
    case EROFS:
      return "磁盘是只读的";
    case ENAMETOOLONG:
      return "文件名太长";
    case EEXIST:
      return "已有同名的文件";
    case EIO:
      return "磁盘读写出错";
    case EMFILE:
    case ENFILE:
      return "打开的文件太多";
    case EBUSY:
    case ETXTBSY:
      return "文件正被占用";
    case ELOOP:
      return "路径中的链接太多";
    default:
      return "系统无法完成（错误 " + std::to_string(err) + "）";
  }
}

std::string os_error_words_at(int err, const std::filesystem::path& file) {
  std::string words = os_error_words(err);
  if (err == EISDIR) words += "（" + lossy_utf8(file.native()) + "）";
  return words;
}

std::expected<void, int> make_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(ENOTDIR);
  }
  if (errno != ENOENT) return std::unexpected(errno);
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto r = make_private_dirs(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int err = errno;
    if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(err);
  }
  ::chmod(dir.c_str(), 0700);
  return {};
}

namespace {

// A free sibling name for a folder moved out of the way.
std::expected<void, int> move_folder_aside(const std::filesystem::path& file) {
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = file.string() + ".aside-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      std::fprintf(stderr, "[tide] a folder at %s moved aside\n", file.filename().c_str());
      return {};
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(errno);
    // A file system without RENAME_NOREPLACE: the name is checked first.
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (::rename(file.c_str(), aside.c_str()) == 0) return {};
    return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// The part of a synced file written and sent to the disk at a time.
constexpr std::size_t kSyncChunk = std::size_t{8} << 20;

// Writes and syncs every byte, a chunk at a time: each chunk's writeback
// starts as the next is written, and is waited for then, so that the disk
// works meanwhile and each chunk's end shows the write moving (a long
// history's file on a slow disk takes long; a stalled one does not move).
// The last sync of the whole file says whether it reached the disk.
std::expected<void, int> write_synced(int fd, std::string_view bytes, std::atomic<std::uint64_t>* progress) {
  const auto moved = [progress] {
    if (progress) progress->fetch_add(1, std::memory_order_relaxed);
  };
  std::size_t done = 0, before = 0;
  while (done < bytes.size()) {
    const std::size_t n = std::min(kSyncChunk, bytes.size() - done);
    if (auto written = write_all(fd, bytes.substr(done, n)); !written) return written;
    (void)::sync_file_range(fd, static_cast<off_t>(done), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    if (done > 0)
      (void)::sync_file_range(fd, static_cast<off_t>(before), static_cast<off_t>(done - before),
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    before = done;
    done += n;
    moved();
  }
  if (::fsync(fd) != 0) return std::unexpected(errno);
  moved();
  return {};
}

// Writes every byte to `fd`, syncs it when asked and closes it.
std::expected<void, int> fill_and_close(int fd, std::string_view bytes, Durability durability,
                                        std::atomic<std::uint64_t>* progress = nullptr) {
  std::expected<void, int> result;
  if (::fchmod(fd, 0600) != 0) result = std::unexpected(errno);
  if (result) result = durability == Durability::synced ? write_synced(fd, bytes, progress) : write_all(fd, bytes);
  if (::close(fd) != 0 && result) result = std::unexpected(errno);
  return result;
}

bool is_folder_error(int err) { return err == EISDIR || err == ENOTEMPTY || err == EEXIST; }

}  // namespace

std::expected<void, int> clear_name(const std::filesystem::path& file, FolderAtName folders) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT ? std::expected<void, int>{} : std::unexpected(errno);
  if (S_ISDIR(st.st_mode)) {
    if (folders == FolderAtName::refuse) return std::unexpected(EISDIR);
    return move_folder_aside(file);
  }
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno);
  return {};
}

std::expected<void, int> write_fresh_file(const std::filesystem::path& file, std::string_view bytes,
                                          Durability durability, FolderAtName folders,
                                          std::atomic<std::uint64_t>* progress) {
  int fd = -1;
  // Something may take the freed name again before the open: a few tries.
  for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
    if (auto cleared = clear_name(file, folders); !cleared) return cleared;
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno);
  }
  if (fd < 0) return std::unexpected(EEXIST);
  struct stat made {};
  const bool known = ::fstat(fd, &made) == 0;
  auto result = fill_and_close(fd, bytes, durability, progress);
  if (!result && known) {
    // Only the file this call made goes, and only while it is the one at
    // the name.
    struct stat there {};
    if (::lstat(file.c_str(), &there) == 0 && there.st_dev == made.st_dev && there.st_ino == made.st_ino)
      ::unlink(file.c_str());
  }
  return result;
}

std::expected<void, int> rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                                     FolderAtName folders) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  const int err = errno;
  struct stat st {};
  if (folders == FolderAtName::refuse || !is_folder_error(err) || ::lstat(to.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode))
    return std::unexpected(err);
  if (auto moved = move_folder_aside(to); !moved) return moved;
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

std::expected<void, int> write_file_replacing(const std::filesystem::path& file, std::string_view bytes,
                                              Durability durability, FolderAtName folders, ReplaceGuard* guard) {
  const std::filesystem::path dir = file.parent_path();
  std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  if (guard && !guard->temp_made(tmpl)) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return std::unexpected(ECANCELED);
  }
  auto result = fill_and_close(fd, bytes, durability);
  if (result && guard && !guard->may_rename()) result = std::unexpected(ECANCELED);
  if (result) result = rename_over(tmpl, file, folders);
  if (!result) {
    ::unlink(tmpl.c_str());
    return result;
  }
  if (durability == Durability::synced) sync_dir(dir);
  return {};
}

void sync_dir(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) std::fprintf(stderr, "[tide] folder sync failed: %s\n", std::strerror(errno));
  ::close(fd);
}

void remove_if_regular(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::unlink(file.c_str()) != 0 && errno != ENOENT)
    std::fprintf(stderr, "[tide] %s not removed: %s\n", file.filename().c_str(), std::strerror(errno));
}

std::expected<std::string, int> read_file_bytes(const std::filesystem::path& file, std::size_t cap) {
  // A device is not even opened (opening some has effects of its own); the
  // check after opening holds what was opened.
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uintmax_t>(st.st_size) > cap) return std::unexpected(EFBIG);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Sized once: a data file of a hundred megabytes would otherwise be copied
  // through every doubling of the buffer.
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > cap - out.size()) return std::unexpected(EFBIG);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tide
