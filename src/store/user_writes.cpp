#include "store/user_writes.h"

#include <unistd.h>

namespace tide {

std::unique_ptr<UserWrites::Write> UserWrites::begin(std::string name) {
  std::lock_guard lock(mutex_);
  entries_.push_back(Entry{std::move(name), std::nullopt, Entry::State::writing});
  return std::unique_ptr<Write>(new Write(*this, std::prev(entries_.end())));
}

UserWrites::Write::~Write() {
  {
    std::lock_guard lock(owner_.mutex_);
    owner_.entries_.erase(entry_);
  }
  owner_.changed_.notify_all();
}

bool UserWrites::Write::temp_made(const std::filesystem::path& tmp) {
  std::lock_guard lock(owner_.mutex_);
  entry_->tmp = tmp;
  return entry_->state != Entry::State::calledOff;
}

bool UserWrites::Write::may_rename() {
  {
    std::lock_guard lock(owner_.mutex_);
    if (entry_->state == Entry::State::calledOff) return false;
    entry_->state = Entry::State::placing;
  }
  owner_.changed_.notify_all();
  return true;
}

std::vector<std::string> UserWrites::finish_by(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> names;
  std::vector<std::filesystem::path> temps;
  {
    std::unique_lock lock(mutex_);
    const auto settled = [&] {
      for (const auto& e : entries_)
        if (e.state == Entry::State::writing) return false;
      return true;
    };
    changed_.wait_until(lock, deadline, settled);
    for (auto& e : entries_) {
      if (e.state != Entry::State::writing) continue;
      e.state = Entry::State::calledOff;
      calledOff_ = true;
      names.push_back(e.name);
      if (e.tmp) temps.push_back(*e.tmp);
    }
  }
  // Outside the lock: the writer, once its sync returns, finds the write
  // called off and leaves the name alone.
  for (const auto& tmp : temps) ::unlink(tmp.c_str());
  return names;
}

bool UserWrites::called_off_any() const {
  std::lock_guard lock(mutex_);
  return calledOff_;
}

}  // namespace tide
