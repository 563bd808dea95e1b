#pragma once
// Main-thread jobs: one-shot closures queued from any thread and run by the GTK main
// loop in order. Once closed (the loop has ended) nothing more is queued. Handles to the
// queue stay safe to use after it is gone: posting then fails.

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tide {

class MainQueue {
 public:
  struct Core;
  // A copyable way to reach the queue from anywhere, for as long as it lives.
  class Handle {
   public:
    bool post(std::function<void()> job) const;
    // For releasing main-thread objects: queued like post() while the queue is
    // open; still waiting at the close, or posted after it, kept until the owner
    // runs run_late() on the main thread (a worker joined at shutdown still lets go
    // of what it held). False only when the queue is gone.
    bool post_release(std::function<void()> job) const;
    bool on_main_thread() const;

   private:
    friend class MainQueue;
    std::shared_ptr<Core> core_;
  };

  MainQueue();  // the constructing thread is the main thread
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // False when the job cannot be queued (the queue is closed); the job is dropped.
  bool post(std::function<void()> job);
  bool on_main_thread() const;
  // True once close() ran: the loop has ended or is ending.
  bool closed() const;
  Handle handle() const;
  // Drops every waiting job but the releases and refuses new ones.
  void close();
  // Runs the releases posted since close(); main thread only. The destructor runs them too.
  void run_late();

  // Runs fn on the main thread and waits for its answer until the deadline: inline
  // when called on the main thread itself. nullopt on time-out or when the job could
  // not be queued (then without waiting).
  template <class T>
  std::optional<T> call(std::function<T()> fn, std::chrono::milliseconds deadline) {
    if (on_main_thread()) return fn();
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    if (!post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); })) return std::nullopt;
    promise.reset();  // only the job holds it now: dropping the job breaks the promise
    if (answer.wait_for(deadline) != std::future_status::ready) return std::nullopt;
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tide
