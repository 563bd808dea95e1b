#pragma once
// The host's heartbeat: once a second it reads the desktop, keeps presence,
// the activity timeline and the away sessions, drains the care meters,
// samples the working context, raises prompts and notices, keeps the pet's
// day, offers receipts, saves every fifth tick (a change that is only the
// drain at most every five minutes) and emits the snapshot. A tick that
// changed only what the meters' own small file holds (the drain, presence,
// the timeline, the away session, the pet's day) writes that file instead of
// the document.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tide {

class Host;

// One tick at the host clock's now.
void host_tick(Host& host);

// What the tick thread does each second: one tick, then the heap pages that
// large transient work left behind are handed back when due.
void monitor_step(Host& host);

// Saves the meters' drain (and the counters that go with it) when it waits
// for its slower save: in the meters' file, or else by marking the document
// dirty; called before saving at quit.
void mark_pending_counters(Host& host);

// The thread that ticks once a second (on the monotonic clock) for as long
// as it lives; stopping it waits for the tick in progress.
class MonitorThread {
 public:
  explicit MonitorThread(std::shared_ptr<Host> host);
  ~MonitorThread();
  MonitorThread(const MonitorThread&) = delete;
  MonitorThread& operator=(const MonitorThread&) = delete;
  void stop();

 private:
  void run();
  std::shared_ptr<Host> host_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tide
