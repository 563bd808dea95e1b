#include "platform/diagnostics.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace tide {

namespace {

// Room for the lines waiting for the thread: far more than a quit says.
constexpr std::size_t kRoom = 16 * 1024;

struct Lines {
  std::mutex mutex;  // held only to copy bytes in or out, never across a write
  std::condition_variable wake;
  char waiting[kRoom];
  std::size_t used = 0;
  std::atomic<std::uint64_t> handed{0};   // bytes handed to the thread so far
  std::atomic<std::uint64_t> written{0};  // bytes it is done with (written or lost)
};

void write_out(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDERR_FILENO, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // Somebody else made the open file non-blocking: this thread may wait.
      pollfd p{STDERR_FILENO, POLLOUT, 0};
      (void)::poll(&p, 1, -1);
    } else {
      return;  // closed, or failing: the lines are lost
    }
  }
}

[[noreturn]] void write_lines(Lines& lines) {
  static char out[kRoom];  // this one thread's
  for (;;) {
    std::size_t size = 0;
    {
      std::unique_lock lock(lines.mutex);
      lines.wake.wait(lock, [&] { return lines.used > 0; });
      size = lines.used;
      std::memcpy(out, lines.waiting, size);
      lines.used = 0;
    }
    write_out(out, size);
    lines.written.fetch_add(size, std::memory_order_release);
  }
}

Lines* make_lines() {
  // Never freed: the thread runs until the process ends, through exit() too.
  auto* lines = new Lines;
  try {
    std::thread([lines] { write_lines(*lines); }).detach();
  } catch (...) {
    delete lines;
    return nullptr;  // no thread to spare: lines are dropped
  }
  return lines;
}

Lines* lines() {
  static Lines* const made = make_lines();
  return made;
}

}  // namespace

void start_diagnostics() { (void)lines(); }

void say_without_waiting(std::string_view line) {
  Lines* l = lines();
  if (!l || line.empty()) return;
  // Whoever holds the lock only copies bytes: a few tries, then the line is
  // dropped rather than waited for.
  std::unique_lock lock(l->mutex, std::try_to_lock);
  for (int tries = 0; !lock.owns_lock() && tries < 50; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (void)lock.try_lock();
  }
  if (!lock.owns_lock() || line.size() > kRoom - l->used) return;
  std::memcpy(l->waiting + l->used, line.data(), line.size());
  l->used += line.size();
  l->handed.fetch_add(line.size(), std::memory_order_relaxed);
  lock.unlock();
  l->wake.notify_one();
}

bool lines_said_within(std::chrono::milliseconds limit) {
  Lines* l = lines();
  if (!l) return true;
  const std::uint64_t handed = l->handed.load(std::memory_order_relaxed);
  const auto until = std::chrono::steady_clock::now() + limit;
  while (l->written.load(std::memory_order_acquire) < handed) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tide
