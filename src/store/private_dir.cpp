#include "store/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "store/file_io.h"

namespace tide {

std::expected<void, int> ensure_private_dir(const std::filesystem::path& dir) {
  if (auto made = make_private_dirs(dir); !made) return made;
  // Opened without following a link, so the mode set is that of the folder checked.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP || errno == ENOTDIR ? std::expected<void, int>{} : std::unexpected(errno);
  std::expected<void, int> result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result = std::unexpected(errno);
  } else if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    result = std::unexpected(errno);
  }
  ::close(fd);
  return result;
}

}  // namespace tide
