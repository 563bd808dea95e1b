#include "shell/main_queue.h"

#include <glib.h>

namespace tide {

struct MainQueue::Core {
  std::thread::id main;
  std::mutex mu;
  struct Job {
    std::function<void()> run;
    bool release = false;  // kept for run_late() when the queue closes
  };
  std::deque<Job> jobs;
  std::deque<std::function<void()>> late;
  bool scheduled = false;
  bool closed = false;
  unsigned source = 0;

  bool post(std::function<void()> job, bool release) {
    std::lock_guard lock(mu);
    if (closed) {
      if (!release) return false;
      late.push_back(std::move(job));
      return true;
    }
    jobs.push_back({std::move(job), release});
    if (!scheduled) {
      scheduled = true;
      source = g_idle_add_full(G_PRIORITY_DEFAULT, &Core::drain_cb, this, nullptr);
    }
    return true;
  }

  static int drain_cb(void* self) {
    static_cast<Core*>(self)->drain();
    return G_SOURCE_REMOVE;
  }

  void drain() {
    std::deque<Job> batch;
    {
      std::lock_guard lock(mu);
      scheduled = false;
      source = 0;
      batch.swap(jobs);
    }
    for (auto& job : batch) {
      if (job.run) job.run();
    }
  }
};

MainQueue::MainQueue() : core_(std::make_shared<Core>()) { core_->main = std::this_thread::get_id(); }

MainQueue::~MainQueue() {
  close();
  run_late();
}

bool MainQueue::post(std::function<void()> job) { return core_->post(std::move(job), false); }

bool MainQueue::on_main_thread() const { return std::this_thread::get_id() == core_->main; }

bool MainQueue::closed() const {
  std::lock_guard lock(core_->mu);
  return core_->closed;
}

MainQueue::Handle MainQueue::handle() const {
  Handle h;
  h.core_ = core_;
  return h;
}

bool MainQueue::Handle::post(std::function<void()> job) const { return core_ && core_->post(std::move(job), false); }

bool MainQueue::Handle::post_release(std::function<void()> job) const {
  return core_ && core_->post(std::move(job), true);
}

bool MainQueue::Handle::on_main_thread() const { return core_ && std::this_thread::get_id() == core_->main; }

void MainQueue::close() {
  std::deque<Core::Job> dropped;
  {
    std::lock_guard lock(core_->mu);
    core_->closed = true;
    dropped.swap(core_->jobs);
    // A release still waiting is kept for run_late(), like one posted after the close.
    for (auto& job : dropped) {
      if (job.release) core_->late.push_back(std::move(job.run));
    }
    // The idle source points at the core; it must not run once the owner is gone.
    if (core_->scheduled && core_->source != 0) g_source_remove(core_->source);
    core_->scheduled = false;
    core_->source = 0;
  }
  // Destroyed outside the lock: a dropped job may release a waiting caller.
}

void MainQueue::run_late() {
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(core_->mu);
      batch.swap(core_->late);
    }
    if (batch.empty()) return;
    for (auto& job : batch) {
      if (job) job();
    }
  }
}

}  // namespace tide
