// The one deadline of a quit. The first ask to end the program (a signal,
// the tray, the page, the display's loss, the loop's end) sets it; every
// wait after it (the tick's end, a save in flight, the last save, the
// teardown) ends by it, and the program's quit watch ends the process when
// it has passed, whatever the main thread is doing.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tide {

// How long a quit may take: long enough for years of records on a slow
// disk; a save stuck beyond it (a hung file system, a network share gone
// away) does not keep the program from ending.
inline constexpr std::chrono::seconds kExitSaveLimit{10};
// A save still moving at that bound (bytes still written and synced: a long
// history on a slow disk) is let finish up to this one, counted from the ask.
inline constexpr std::chrono::seconds kExitMovingSaveLimit{60};
// A save whose bytes have not moved for this long is stalled.
inline constexpr std::chrono::seconds kSaveStallWindow{3};

class QuitDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `armed` is called once, on the thread of the first ask, right after the
  // deadline is set (the quit watch starts counting then).
  explicit QuitDeadline(std::function<void()> armed = {}) : armed_(std::move(armed)) {}
  QuitDeadline(const QuitDeadline&) = delete;
  QuitDeadline& operator=(const QuitDeadline&) = delete;

  // The first call sets the deadline kExitSaveLimit from now; every call
  // answers the deadline as it stands.
  Clock::time_point arm() {
    const Clock::rep want = (Clock::now() + kExitSaveLimit).time_since_epoch().count();
    Clock::rep held = 0;
    if (!first_.compare_exchange_strong(held, want)) return *deadline();
    Clock::rep unset = 0;
    at_.compare_exchange_strong(unset, want);
    if (armed_) armed_();
    return at(want);
  }
  // None while no quit was asked.
  std::optional<Clock::time_point> deadline() const {
    Clock::rep held = at_.load();
    if (held == 0) held = first_.load();
    if (held == 0) return std::nullopt;
    return at(held);
  }
  // The last save, still moving, is let go on until `until`: the deadline
  // moves there, never earlier and never past kExitMovingSaveLimit from
  // the ask, and every wait that follows the deadline (the quit watch's
  // included) follows it. Answers the deadline as it stands.
  Clock::time_point extend_to(Clock::time_point until) {
    (void)arm();  // a quit is asked by now
    const Clock::time_point first = at(first_.load());
    const Clock::time_point cap = first - kExitSaveLimit + kExitMovingSaveLimit;
    const Clock::rep want = std::min(until, cap).time_since_epoch().count();
    Clock::rep held = at_.load();
    while (want > held && !at_.compare_exchange_weak(held, want)) {
    }
    return *deadline();
  }
  // The sentence of a save left unfinished is said once, by whichever
  // path gets there first: true for that one.
  bool claim_unfinished_sentence() { return !unfinishedSaid_.exchange(true); }
  // Whether the last save before leaving finished (wait_exit_save): the
  // sentence of an unfinished save is not said when it did, whatever else
  // (a teardown, a backup export on a slow disk) held the program.
  void note_exit_save(bool finished) { exitSave_.store(finished ? kFinished : kUnfinished); }
  // Kept true by the store while a change is not on disk.
  const std::shared_ptr<std::atomic<bool>>& unsaved_flag() const { return unsaved_; }
  // Whether a quit ending now leaves a change unsaved: the last save was
  // waited for and did not finish, or it was never got to and something
  // is unsaved. Reads two atomics: the quit watch asks it.
  bool save_left_unfinished() const {
    const int state = exitSave_.load();
    return state == kUnfinished || (state == kUnknown && unsaved_->load());
  }

 private:
  static constexpr int kUnknown = 0, kFinished = 1, kUnfinished = 2;
  static Clock::time_point at(Clock::rep count) { return Clock::time_point(Clock::duration(count)); }

  std::atomic<Clock::rep> first_{0};  // the deadline the ask set; 0: no quit asked
  std::atomic<Clock::rep> at_{0};     // the deadline as it stands
  std::atomic<bool> unfinishedSaid_{false};
  std::atomic<int> exitSave_{kUnknown};
  std::shared_ptr<std::atomic<bool>> unsaved_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> armed_;
};

}  // namespace tide
