#include "host/tick.h"

#include <chrono>

#include "host/emit.h"
#include "host/host.h"

namespace tide {

void host_tick(Host& host) {
  auto lock = host.lock_runtime();
  auto& rt = host.rt();
  rt.tickCount += 1;
  rt.lastTickAt = host.now();
  lock.unlock();
  (void)emit_snapshot(host);
}

MonitorThread::MonitorThread(std::shared_ptr<Host> host) : host_(std::move(host)) {
  thread_ = std::thread([this] { run(); });
}

MonitorThread::~MonitorThread() { stop(); }

void MonitorThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MonitorThread::run() {
  // Sleep one second on the monotonic clock, then tick, until stopped.
  std::unique_lock lock(mutex_);
  for (;;) {
    if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
    lock.unlock();
    host_tick(*host_);
    lock.lock();
  }
}

}  // namespace tide
