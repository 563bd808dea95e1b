// A small fixed pool of worker threads for asynchronous commands and
// background jobs, with a second lane of threads of their own for work that
// waits on outside services (AI providers, place and weather services), so
// that a slow service never holds up tray actions, guides or exports.
// drain() waits until every job of both lanes submitted so far has ended.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tide {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 4, std::size_t outsideThreads = 0);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> job);
  // A job that waits on an outside service: the outside lane (the common
  // lane when the pool has no outside threads).
  void submit_outside(std::function<void()> job);
  // Blocks until both queues are empty and no job runs, jobs submitted by jobs included.
  void drain();
  // A spawner for code that only needs "run this in the background".
  std::function<void(std::function<void()>)> spawner();

 private:
  void worker(bool outside);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable wakeOutside_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>> outsideJobs_;
  std::size_t running_ = 0;
  bool hasOutside_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tide
