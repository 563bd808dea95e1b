// Waiting on the main thread with a deadline. A caller that already is the
// main thread evaluates inline; any other caller posts a job and waits at most
// `deadline`, then takes the fallback. A late result is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "host/shell_port.h"

namespace tide {

template <class T, class F>
T run_on_main(ShellPort& shell, F fn, std::chrono::milliseconds deadline, T fallback) {
  if (shell.is_main_thread()) return fn();
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
    bool done = false;
  };
  auto slot = std::make_shared<Slot>();
  auto posted = shell.post_main([slot, fn = std::move(fn)]() mutable {
    T result = fn();
    std::lock_guard lock(slot->mutex);
    slot->value.emplace(std::move(result));
    slot->done = true;
    slot->cv.notify_all();
  });
  if (!posted) return fallback;
  std::unique_lock lock(slot->mutex);
  if (!slot->cv.wait_for(lock, deadline, [&] { return slot->done; })) return fallback;
  return std::move(*slot->value);
}

}  // namespace tide
