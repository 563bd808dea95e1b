// Loaded into the real program (LD_PRELOAD) to play a stalled disk, as a home
// folder on a network share gone away or a failing USB disk: once the file
// named by TIDE_TEST_STALL_FLAG exists, every fsync and fdatasync waits 30 s
// before it does its work.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

char gFlag[4096];  // read once, before the program's threads start

__attribute__((constructor)) void read_flag() {
  if (const char* f = std::getenv("TIDE_TEST_STALL_FLAG")) std::strncpy(gFlag, f, sizeof gFlag - 1);
  // The program's own children (its web processes) keep their disk.
  ::unsetenv("LD_PRELOAD");
}

void stall() {
  if (gFlag[0] == '\0' || ::access(gFlag, F_OK) != 0) return;
  timespec left{30, 0};
  while (::nanosleep(&left, &left) != 0) {
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  stall();
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  stall();
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
