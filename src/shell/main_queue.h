#pragma once
// Main-thread jobs: one-shot closures queued from any thread and run by the GTK main
// loop in order. Once closed (the loop has ended) nothing more is queued.

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace tide {

class MainQueue {
public:
    MainQueue();  // the constructing thread is the main thread
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // False when the job cannot be queued (the queue is closed); the job is dropped.
    bool post(std::function<void()> job);
    bool on_main_thread() const { return std::this_thread::get_id() == main_; }
    // Drops every waiting job and refuses new ones.
    void close();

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
    static int drain_cb(void* self);
    void drain();

    std::thread::id main_;
    std::mutex mu_;
    std::deque<std::function<void()>> jobs_;
    bool scheduled_ = false;
    bool closed_ = false;
    unsigned source_ = 0;
};

}  // namespace tide
