#include "lib/quit_watch.h"

#include "host/host.h"
#include "platform/diagnostics.h"
#include "store/file_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tide {

namespace {

// A moment past the deadline: a quit path that got there first says its
// sentence on the desktop too, and ends the process itself.
constexpr std::chrono::milliseconds kWatchSlack{1000};
// How long the watch's last line is given to reach standard error; past it,
// it is lost with the process.
constexpr std::chrono::milliseconds kLastLineGrace{200};

// The pipe's writing end, for the signal handler (which can reach nothing else).
int gWakeFd = -1;

// Only what is safe in a signal handler: one byte, the signal's number, into
// a pipe that never blocks.
void on_signal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  (void)!::write(gWakeFd, &byte, 1);
  errno = saved;
}

}  // namespace

QuitWatch& QuitWatch::start(std::function<void()> ask) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "[tide] quit watch not started: %s\n", os_error(errno).c_str());
    std::abort();
  }
  gWakeFd = fds[1];
  // The thread that writes the program's last lines exists before any quit.
  start_diagnostics();
  // Never freed: its thread runs until the process ends, through exit() too.
  auto* self = new QuitWatch(fds[0], std::move(ask));
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  std::thread([self] { self->watch(); }).detach();
  return *self;
}

QuitWatch::QuitWatch(int readFd, std::function<void()> ask)
    : readFd_(readFd),
      ask_(std::move(ask)),
      unfinishedLine_("[tide] 退出前" + *unfinished_exit_save().sentence + "\n"),
      // The first ask, whichever way it comes, wakes the watch to count down.
      deadline_(std::make_shared<QuitDeadline>([] {
        const char wake = 0;
        (void)!::write(gWakeFd, &wake, 1);
      })) {}

void QuitWatch::watch() {
  for (;;) {
    int timeout = -1;
    if (const auto deadline = deadline_->deadline()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline + kWatchSlack -
                                                                      QuitDeadline::Clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
    }
    pollfd p{readFd_, POLLIN, 0};
    if (::poll(&p, 1, timeout) <= 0) continue;
    char bytes[64];
    const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == 0) continue;  // a quit asked another way: the deadline is set
      deadline_->arm();
      if (ask_) ask_();
    }
  }
  // The program did not end in time: the main thread, a save or the teardown
  // is stuck in the file system, or in a write to a standard error nobody
  // reads. The data file is the old one or the new one (the save's rename is
  // atomic). Nothing here takes a lock or waits on another thread: stdio's
  // lock may be held by the stuck thread, and the line prepared at the start
  // goes to the diagnostics' own thread, given a moment, and is lost with the
  // process when that thread is stuck too. It is said only when a change
  // was left unsaved (not for a quit that came while the start still read
  // the file, with nothing changed).
  if (deadline_->save_left_unfinished() && deadline_->claim_unfinished_sentence()) {
    say_without_waiting(unfinishedLine_);
    (void)lines_said_within(kLastLineGrace);
  }
  ::_exit(0);
}

}  // namespace tide
