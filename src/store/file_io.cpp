#include "store/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::expected<void, int> write_file_synced(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno);
  struct stat st {};
  std::expected<void, int> result;
  if (::fstat(fd, &st) != 0) result = std::unexpected(errno);
  if (result && ::fchmod(fd, 0600) != 0) result = std::unexpected(errno);
  if (result) result = write_all(fd, bytes);
  if (result && ::fsync(fd) != 0) result = std::unexpected(errno);
  if (::close(fd) != 0 && result) result = std::unexpected(errno);
  if (!result) {
    // Only the regular file this call wrote goes, and only while it is the
    // one at the path: nothing else standing there is ours to remove.
    struct stat there {};
    if (S_ISREG(st.st_mode) && ::lstat(file.c_str(), &there) == 0 && there.st_dev == st.st_dev &&
        there.st_ino == st.st_ino)
      ::unlink(file.c_str());
  }
  return result;
}

std::expected<void, int> write_new_file_synced(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno);
  std::expected<void, int> result = write_all(fd, bytes);
  if (result && ::fsync(fd) != 0) result = std::unexpected(errno);
  if (::close(fd) != 0 && result) result = std::unexpected(errno);
  if (!result) ::unlink(file.c_str());
  return result;
}

std::expected<void, int> write_file_replacing(const std::filesystem::path& file, std::string_view bytes) {
  const std::filesystem::path dir = file.parent_path();
  std::string tmpl = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::expected<void, int> result;
  if (::fchmod(fd, 0600) != 0) result = std::unexpected(errno);
  if (result) result = write_all(fd, bytes);
  if (result && ::fsync(fd) != 0) result = std::unexpected(errno);
  if (::close(fd) != 0 && result) result = std::unexpected(errno);
  if (result && ::rename(tmpl.c_str(), file.c_str()) != 0) result = std::unexpected(errno);
  if (!result) {
    ::unlink(tmpl.c_str());
    return result;
  }
  sync_dir(dir);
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
