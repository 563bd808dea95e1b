#include "shell/main_queue.h"

#include <glib.h>

namespace tide {

MainQueue::MainQueue() : main_(std::this_thread::get_id()) {}

MainQueue::~MainQueue() { close(); }

bool MainQueue::post(std::function<void()> job) {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
    if (!scheduled_) {
        scheduled_ = true;
        source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain_cb, this, nullptr);
    }
    return true;
}

void MainQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        dropped.swap(jobs_);
        if (scheduled_ && source_ != 0) g_source_remove(source_);
        scheduled_ = false;
        source_ = 0;
    }
    // Destroyed outside the lock: a dropped job may release a waiting caller.
}

int MainQueue::drain_cb(void* self) {
    static_cast<MainQueue*>(self)->drain();
    return G_SOURCE_REMOVE;
}

void MainQueue::drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(mu_);
        scheduled_ = false;
        source_ = 0;
        batch.swap(jobs_);
    }
    for (auto& job : batch) {
        if (job) job();
    }
}

}  // namespace tide
