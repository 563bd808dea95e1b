// The user's own files the program is writing at a given moment (a backup
// exported to a folder the user chose, on a slow USB stick perhaps). A quit
// gives them the time its bound leaves and calls off those still unfinished
// then: their temporary files go, so that none stays hidden in the user's
// folder, and the user is told which did not finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/file_io.h"

namespace tide {

class UserWrites {
  struct Entry {
    std::string name;
    std::optional<std::filesystem::path> tmp;
    enum class State : std::uint8_t { writing, placing, calledOff } state = State::writing;
  };

 public:
  // One write, in the registry for as long as it lives; passed to
  // write_file_replacing as its guard.
  class Write final : public ReplaceGuard {
   public:
    ~Write();
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    bool temp_made(const std::filesystem::path& tmp) override;
    bool may_rename() override;

   private:
    friend class UserWrites;
    Write(UserWrites& owner, std::list<Entry>::iterator entry) : owner_(owner), entry_(entry) {}
    UserWrites& owner_;
    std::list<Entry>::iterator entry_;
  };

  // `name`: the file as the user is told of it.
  std::unique_ptr<Write> begin(std::string name);
  // Waits until every write is done or has reached its rename, or until the
  // deadline; then calls off those still writing, removes their temporary
  // files, and answers their names (each once).
  std::vector<std::string> finish_by(std::chrono::steady_clock::time_point deadline);
  // A write was called off: the thread that made it may still be stuck in
  // the file system.
  bool called_off_any() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Entry> entries_;
  bool calledOff_ = false;
};

}  // namespace tide
