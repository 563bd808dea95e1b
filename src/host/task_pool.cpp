#include "host/task_pool.h"

#include <cstdio>
#include <exception>

namespace tide {

TaskPool::TaskPool(std::size_t threads, std::size_t outsideThreads) : hasOutside_(outsideThreads > 0) {
  if (threads == 0) threads = 1;
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(false); });
  for (std::size_t i = 0; i < outsideThreads; ++i) threads_.emplace_back([this] { worker(true); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  wakeOutside_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void TaskPool::submit_outside(std::function<void()> job) {
  if (!hasOutside_) return submit(std::move(job));
  {
    std::lock_guard lock(mutex_);
    outsideJobs_.push_back(std::move(job));
  }
  wakeOutside_.notify_one();
}

void TaskPool::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && outsideJobs_.empty() && running_ == 0; });
}

std::function<void(std::function<void()>)> TaskPool::spawner() {
  return [this](std::function<void()> job) { submit(std::move(job)); };
}

void TaskPool::worker(bool outside) {
  auto& queue = outside ? outsideJobs_ : jobs_;
  auto& wake = outside ? wakeOutside_ : wake_;
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake.wait(lock, [&] { return stopping_ || !queue.empty(); });
      if (queue.empty()) return;  // stopping and nothing left
      job = std::move(queue.front());
      queue.pop_front();
      ++running_;
    }
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[tide] background task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "[tide] background task failed\n");
    }
    {
      std::lock_guard lock(mutex_);
      --running_;
      if (jobs_.empty() && outsideJobs_.empty() && running_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace tide
