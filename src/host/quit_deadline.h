// The one deadline of a quit. The first ask to end the program (a signal,
// the tray, the page, the display's loss, the loop's end) sets it; every
// wait after it (the tick's end, a save in flight, the last save, the
// teardown) ends by it, and the program's quit watch ends the process when
// it has passed, whatever the main thread is doing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace tide {

// How long a quit may take: long enough for years of records on a slow
// disk; a save stuck beyond it (a hung file system, a network share gone
// away) does not keep the program from ending.
inline constexpr std::chrono::seconds kExitSaveLimit{10};

class QuitDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `armed` is called once, on the thread of the first ask, right after the
  // deadline is set (the quit watch starts counting then).
  explicit QuitDeadline(std::function<void()> armed = {}) : armed_(std::move(armed)) {}
  QuitDeadline(const QuitDeadline&) = delete;
  QuitDeadline& operator=(const QuitDeadline&) = delete;

  // The first call sets the deadline kExitSaveLimit from now; every call
  // answers that one deadline.
  Clock::time_point arm() {
    const Clock::rep want = (Clock::now() + kExitSaveLimit).time_since_epoch().count();
    Clock::rep held = 0;
    if (!at_.compare_exchange_strong(held, want)) return at(held);
    if (armed_) armed_();
    return at(want);
  }
  // None while no quit was asked.
  std::optional<Clock::time_point> deadline() const {
    const Clock::rep held = at_.load();
    if (held == 0) return std::nullopt;
    return at(held);
  }
  // The sentence of a save left unfinished is said once, by whichever
  // path gets there first: true for that one.
  bool claim_unfinished_sentence() { return !unfinishedSaid_.exchange(true); }
  // Whether the last save before leaving finished (wait_exit_save): the
  // sentence of an unfinished save is not said when it did, whatever else
  // (a teardown, a backup export on a slow disk) held the program.
  void note_exit_save(bool finished) { exitSaved_.store(finished); }
  bool exit_saved() const { return exitSaved_.load(); }

 private:
  static Clock::time_point at(Clock::rep count) { return Clock::time_point(Clock::duration(count)); }

  std::atomic<Clock::rep> at_{0};  // 0: no quit asked
  std::atomic<bool> unfinishedSaid_{false};
  std::atomic<bool> exitSaved_{false};
  std::function<void()> armed_;
};

}  // namespace tide
