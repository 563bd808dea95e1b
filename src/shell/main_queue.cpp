#include "shell/main_queue.h"

#include <glib.h>

namespace tide {

struct MainQueue::Core {
    std::thread::id main;
    std::mutex mu;
    std::deque<std::function<void()>> jobs;
    std::deque<std::function<void()>> late;
    bool scheduled = false;
    bool closed = false;
    unsigned source = 0;

    bool post(std::function<void()> job) {
        std::lock_guard lock(mu);
        if (closed) return false;
        jobs.push_back(std::move(job));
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
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mu);
            scheduled = false;
            source = 0;
            batch.swap(jobs);
        }
        for (auto& job : batch) {
            if (job) job();
        }
    }
};

MainQueue::MainQueue() : core_(std::make_shared<Core>()) { core_->main = std::this_thread::get_id(); }

MainQueue::~MainQueue() {
    close();
    run_late();
}

bool MainQueue::post(std::function<void()> job) { return core_->post(std::move(job)); }

bool MainQueue::on_main_thread() const { return std::this_thread::get_id() == core_->main; }

MainQueue::Handle MainQueue::handle() const {
    Handle h;
    h.core_ = core_;
    return h;
}

bool MainQueue::Handle::post(std::function<void()> job) const { return core_ && core_->post(std::move(job)); }

bool MainQueue::Handle::post_release(std::function<void()> job) const {
    if (!core_) return false;
    {
        std::lock_guard lock(core_->mu);
        if (core_->closed) {
            core_->late.push_back(std::move(job));
            return true;
        }
    }
    return core_->post(std::move(job));
}

bool MainQueue::Handle::on_main_thread() const { return core_ && std::this_thread::get_id() == core_->main; }

void MainQueue::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(core_->mu);
        core_->closed = true;
        dropped.swap(core_->jobs);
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
