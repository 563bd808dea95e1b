// The program ends within the quit's bound whatever its main thread is doing
// (sitting in a sync on a stalled disk, say). SIGTERM, SIGINT and SIGHUP are
// heard by a thread of their own rather than by the main loop; once a quit
// is asked, by a signal or any other way, that thread ends the process when
// the quit's deadline has passed and the program has not ended by itself.
#pragma once

#include "host/quit_deadline.h"

#include <functional>
#include <memory>
#include <string>

namespace tide {

class QuitWatch {
 public:
  // Once per process, before anything else handles those signals. `ask` is
  // called on the watch's thread for each signal heard: it passes the quit
  // on to the main loop.
  static QuitWatch& start(std::function<void()> ask);

  // The deadline that every quit path shares with the watch.
  const std::shared_ptr<QuitDeadline>& deadline() const { return deadline_; }

 private:
  QuitWatch(int readFd, std::function<void()> ask);
  [[noreturn]] void watch();

  int readFd_;
  std::function<void()> ask_;
  const std::string unfinishedLine_;  // made at the start: the watch's end allocates nothing
  std::shared_ptr<QuitDeadline> deadline_;
};

}  // namespace tide
