// Loaded into the real program (LD_PRELOAD) to play a stalled disk, as a home
// folder on a network share gone away or a failing USB disk: once the file
// named by TIDE_TEST_STALL_FLAG exists, every fsync and fdatasync waits 30 s
// before it does its work. A flag file that holds an absolute path stalls only
// the files whose path starts with it (a slow USB stick beside a good disk).
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

char gFlag[4096];  // read once, before the program's threads start

// Whether the flag stands, and for this descriptor's file.
bool stalls(int fd) {
  if (gFlag[0] == '\0') return false;
  const int flag = ::open(gFlag, O_RDONLY | O_CLOEXEC);
  if (flag < 0) return false;
  char prefix[4096] = {};
  const ssize_t n = ::read(flag, prefix, sizeof prefix - 1);
  ::close(flag);
  if (n <= 0 || prefix[0] != '/') return true;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096] = {};
  if (::readlink(link, path, sizeof path - 1) < 0) return false;
  return std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

__attribute__((constructor)) void read_flag() {
  if (const char* f = std::getenv("TIDE_TEST_STALL_FLAG")) std::strncpy(gFlag, f, sizeof gFlag - 1);
  // The program's own children (its web processes) keep their disk.
  ::unsetenv("LD_PRELOAD");
}

void stall(int fd) {
  if (!stalls(fd)) return;
  timespec left{30, 0};
  while (::nanosleep(&left, &left) != 0) {
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  stall(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  stall(fd);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
