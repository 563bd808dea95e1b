// Loaded into the harness (LD_PRELOAD) to play a slow disk that a test
// controls: while the file named by TIDE_TEST_HOLD_SYNC exists, every fsync
// and fdatasync waits (a minute at most) before it does its work.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

char gFlag[4096];  // read once, before the program's threads start

__attribute__((constructor)) void read_flag() {
  if (const char* f = std::getenv("TIDE_TEST_HOLD_SYNC")) std::strncpy(gFlag, f, sizeof gFlag - 1);
  ::unsetenv("LD_PRELOAD");  // the program's own children keep their disk
}

void hold() {
  if (gFlag[0] == '\0') return;
  for (int i = 0; i < 6000 && ::access(gFlag, F_OK) == 0; ++i) {
    timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  hold();
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  hold();
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
