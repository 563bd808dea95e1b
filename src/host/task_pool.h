// A small fixed pool of worker threads for asynchronous commands and
// background jobs. drain() waits until every job submitted so far has ended.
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
  explicit TaskPool(std::size_t threads = 4);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> job);
  // Blocks until the queue is empty and no job runs, jobs submitted by jobs included.
  void drain();
  // A spawner for code that only needs "run this in the background".
  std::function<void(std::function<void()>)> spawner();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tide
