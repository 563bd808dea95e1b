#pragma once
// A job run on a second thread while the caller does its own part of the
// same work (a text checked while it is written and synced, a safety copy
// written while the result it guards is built), waited for before either
// result is used. With no thread to spare the job runs at once, on the
// caller's thread. What the job throws comes out of join(); the destructor
// waits for the job too (an exception of the caller's part is on its way
// then, and the job's own is dropped).

#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

namespace tide {

class SideJob {
 public:
  explicit SideJob(std::function<void()> job) : job_(std::move(job)) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      run();
    }
  }
  ~SideJob() {
    if (thread_.joinable()) thread_.join();
  }
  SideJob(const SideJob&) = delete;
  SideJob& operator=(const SideJob&) = delete;

  // Waits for the job; what it threw is thrown here, once.
  void join() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  void run() noexcept {
    try {
      job_();
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  std::function<void()> job_;
  std::exception_ptr error_;
  std::thread thread_;  // last: the job may start before the constructor ends
};

}  // namespace tide
