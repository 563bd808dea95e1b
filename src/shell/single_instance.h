#pragma once
// One instance without a session bus: a lock file and a Unix socket in a private
// folder of the runtime directory. The instance holding the lock listens; a later
// launch connects, asks it to show itself and ends. Peers of another user are refused.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tide {

class LocalInstance {
 public:
  ~LocalInstance();
  LocalInstance(const LocalInstance&) = delete;
  LocalInstance& operator=(const LocalInstance&) = delete;

  // Listens on the GLib main loop; on_activate runs on the main thread per launch.
  void listen(std::function<void()> on_activate);

  // The primary instance, or nullptr when another instance holds the lock.
  static std::expected<std::unique_ptr<LocalInstance>, std::string> claim(const std::filesystem::path& dir);
  // Asks the instance holding the lock to show itself.
  static std::expected<void, std::string> signal_running(const std::filesystem::path& dir);

  // $XDG_RUNTIME_DIR (or GLib's fallback) / app.tidemark.TideWell.
  static std::filesystem::path default_dir();

 private:
  LocalInstance(int lockFd, int listenFd, std::filesystem::path socketPath);
  static int on_ready(int fd, unsigned condition, void* self);
  // A peer being heard: read when its line arrives, dropped at its limit;
  // the window thread never waits on one.
  struct Peer;
  static int on_peer(int fd, unsigned condition, void* peer);
  static int on_peer_limit(void* peer);
  void drop(Peer* peer);

  int lockFd_ = -1;
  int listenFd_ = -1;
  unsigned source_ = 0;
  std::filesystem::path socket_;
  std::function<void()> onActivate_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

// The data folder's lock ("tide-well.lock" beside the data file), held for the
// program's life: a program of another session (with a bus of its own) on the
// same folder would otherwise save over this one's changes. Not user data.
class DataFolderLock {
 public:
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // The lock, or nullptr when another program holds it.
  static std::expected<std::unique_ptr<DataFolderLock>, std::string> take(const std::filesystem::path& dataDir);

 private:
  explicit DataFolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tide
