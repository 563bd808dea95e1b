// Loaded into the harness or the real program (LD_PRELOAD) to play a slow or
// stalled disk that a test controls: while the file named by
// TIDE_TEST_HOLD_SYNC exists, every sync (fsync, fdatasync, a sync_file_range
// that waits) waits before it does its work, 30 s at most. A flag file that
// holds absolute paths, one a line, holds only the files whose path starts
// with one of them (a slow USB stick beside a good disk); a sync held goes on
// once the flag no longer names its file.
//
// With TIDE_TEST_SYNC_MIB_PER_S=N every sync takes as long as its bytes take
// at N MiB a second (a slow disk whose bytes still move): a range synced
// waits for the range, a whole file's sync for what no range synced yet.
//
// With TIDE_TEST_HOLD_STDERR=1 the flag holds the program's own lines
// ("[tide] …") written to standard error too, as a log file on a share gone away does, whatever the
// descriptor's flags say; a write that finds the open file behind standard
// error made non-blocking (it is shared with the page processes and the
// parent's terminal) is noted in the flag's path with ".nonblocking" added.
// With TIDE_TEST_HOLD_STDERR=<path> a flag of its own holds those lines,
// for good while it exists (a test holds the disk first, then standard error).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

char gFlag[4096];  // read once, before the program's threads start
bool gHoldStderr = false;
char gStderrFlag[4096];  // standard error's own flag, when it has one
long gMibPerSecond = 0;

// What ranges of a file were synced since its last whole sync, by inode.
struct Synced {
  std::atomic<std::uint64_t> ino{0};
  std::atomic<std::uint64_t> bytes{0};
};
Synced gSynced[64];

Synced& synced_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return gSynced[0];
  Synced& slot = gSynced[1 + st.st_ino % 63];
  if (slot.ino.exchange(st.st_ino) != st.st_ino) slot.bytes = 0;
  return slot;
}

void take_time_for(std::uint64_t bytes) {
  if (gMibPerSecond <= 0 || bytes == 0) return;
  const std::uint64_t ns = bytes * 1'000'000'000ULL / (static_cast<std::uint64_t>(gMibPerSecond) << 20);
  timespec left{static_cast<time_t>(ns / 1'000'000'000ULL), static_cast<long>(ns % 1'000'000'000ULL)};
  while (::nanosleep(&left, &left) != 0) {
  }
}

// A whole file's sync: what no range synced yet.
void slow_whole(int fd) {
  if (gMibPerSecond <= 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  Synced& slot = synced_of(fd);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t done = slot.bytes.exchange(0);
  take_time_for(size > done ? size - done : 0);
}

bool flag_holds(int fd) {
  const int flag = ::open(gFlag, O_RDONLY | O_CLOEXEC);
  if (flag < 0) return false;
  char lines[4096] = {};
  const ssize_t n = ::read(flag, lines, sizeof lines - 1);
  ::close(flag);
  if (n <= 0 || lines[0] != '/') return true;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096] = {};
  if (::readlink(link, path, sizeof path - 1) < 0) return false;
  for (char* line = lines; line && *line;) {
    char* end = std::strchr(line, '\n');
    if (end) *end = '\0';
    if (*line && std::strncmp(path, line, std::strlen(line)) == 0) return true;
    line = end ? end + 1 : nullptr;
  }
  return false;
}

__attribute__((constructor)) void read_flag() {
  if (const char* f = std::getenv("TIDE_TEST_HOLD_SYNC")) std::strncpy(gFlag, f, sizeof gFlag - 1);
  const char* err = std::getenv("TIDE_TEST_HOLD_STDERR");
  gHoldStderr = err && std::strcmp(err, "1") == 0;
  if (err && err[0] == '/') std::strncpy(gStderrFlag, err, sizeof gStderrFlag - 1);
  if (const char* rate = std::getenv("TIDE_TEST_SYNC_MIB_PER_S")) gMibPerSecond = std::atol(rate);
  ::unsetenv("LD_PRELOAD");  // the program's own children keep their disk
}

// Waits while the flag stands, 30 s at most; for a file's sync (`fd`), only
// while the flag still holds that file (a test may move the hold to another).
void wait_while_flagged(int fd = -1) {
  timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 30 || ::access(gFlag, F_OK) != 0) return;
    if (fd >= 0 && !flag_holds(fd)) return;
    timespec step{0, 10'000'000};
    ::nanosleep(&step, nullptr);
  }
}

void hold(int fd) {
  if (gFlag[0] == '\0' || !flag_holds(fd)) return;
  wait_while_flagged(fd);
}

}  // namespace

extern "C" int fsync(int fd) {
  hold(fd);
  slow_whole(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  hold(fd);
  slow_whole(fd);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
  if (flags & SYNC_FILE_RANGE_WAIT_AFTER) {
    hold(fd);
    if (gMibPerSecond > 0 && nbytes > 0) {
      synced_of(fd).bytes += static_cast<std::uint64_t>(nbytes);
      take_time_for(static_cast<std::uint64_t>(nbytes));
    }
  }
  return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, nbytes, flags));
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  // Only the program's own lines: the libraries' warnings go through, so
  // that the test's page still comes up.
  const char* flag = gStderrFlag[0] != '\0' ? gStderrFlag : gHoldStderr ? gFlag : "";
  if (fd == STDERR_FILENO && flag[0] != '\0' && size >= 7 && std::memcmp(bytes, "[tide] ", 7) == 0 &&
      ::access(flag, F_OK) == 0) {
    const int flags = static_cast<int>(::syscall(SYS_fcntl, fd, F_GETFL));
    if (flags >= 0 && (flags & O_NONBLOCK)) {
      char note[4200];
      std::snprintf(note, sizeof note, "%s.nonblocking", flag);
      const int out = ::open(note, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (out >= 0) ::close(out);
    }
    if (flag == gStderrFlag) {
      timespec step{0, 10'000'000};
      while (::access(flag, F_OK) == 0) ::nanosleep(&step, nullptr);
    } else {
      wait_while_flagged();
    }
  }
  return ::syscall(SYS_write, fd, bytes, size);
}
