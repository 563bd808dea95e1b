#include "shell/single_instance.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace tide {

namespace {

std::string err(const std::string& what) { return what + ": " + std::strerror(errno); }

// A private folder: created 0700, and refused when it belongs to someone else.
std::expected<void, std::string> private_dir(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(err("mkdir " + dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(err("stat " + dir.string()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(dir.string() + " is not a folder");
  if (st.st_uid != ::getuid()) return std::unexpected(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return std::unexpected(err("chmod " + dir.string()));
  return {};
}

bool fill_addr(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Opens `path` (0600, never through a link) and takes its lock without
// waiting: the descriptor, or -1 when another process holds the lock.
std::expected<int, std::string> lock_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(err("open " + path.string()));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return -1;
    errno = e;
    return std::unexpected(err("lock " + path.string()));
  }
  return fd;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

}  // namespace

// How long one peer may take to send its line, and how many are heard at once.
constexpr unsigned kPeerLimitMs = 300;
constexpr std::size_t kMaxPeers = 16;

struct LocalInstance::Peer {
  LocalInstance* self = nullptr;
  int fd = -1;
  unsigned io = 0;
  unsigned timer = 0;
};

LocalInstance::LocalInstance(int lockFd, int listenFd, std::filesystem::path socketPath)
    : lockFd_(lockFd), listenFd_(listenFd), socket_(std::move(socketPath)) {}

LocalInstance::~LocalInstance() {
  if (source_ != 0) g_source_remove(source_);
  while (!peers_.empty()) drop(peers_.back().get());
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socket_.c_str());
  }
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::filesystem::path LocalInstance::default_dir() {
  return std::filesystem::path(g_get_user_runtime_dir()) / "app.tidemark.TideWell";
}

std::expected<std::unique_ptr<LocalInstance>, std::string> LocalInstance::claim(const std::filesystem::path& dir) {
  if (auto r = private_dir(dir); !r) return std::unexpected(r.error());
  const auto locked = lock_file(dir / "instance.lock");
  if (!locked) return std::unexpected(locked.error());
  if (*locked < 0) return std::unique_ptr<LocalInstance>();
  const int lockFd = *locked;
  // We hold the lock, so a socket left behind belongs to a crashed instance.
  const auto sockPath = dir / "instance.sock";
  ::unlink(sockPath.c_str());
  sockaddr_un addr{};
  if (!fill_addr(sockPath, addr)) {
    ::close(lockFd);
    return std::unexpected("socket path too long: " + sockPath.string());
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    std::string e = err("listen on " + sockPath.string());
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return std::unexpected(e);
  }
  ::chmod(sockPath.c_str(), 0600);
  return std::unique_ptr<LocalInstance>(new LocalInstance(lockFd, fd, sockPath));
}

void LocalInstance::listen(std::function<void()> on_activate) {
  onActivate_ = std::move(on_activate);
  if (source_ == 0) {
    source_ = g_unix_fd_add(listenFd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&LocalInstance::on_ready), this);
  }
}

int LocalInstance::on_ready(int fd, unsigned, void* data) {
  auto* self = static_cast<LocalInstance*>(data);
  for (;;) {
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) break;
    if (!peer_is_us(c)) {
      ::close(c);
      continue;
    }
    // Every peer held is one that has not spoken yet: at the limit the
    // oldest of them makes room, so silent peers cannot shut out a launch.
    if (self->peers_.size() >= kMaxPeers) self->drop(self->peers_.front().get());
    // Its line is read when it arrives; a silent peer is dropped at its limit.
    auto peer = std::make_unique<Peer>();
    peer->self = self;
    peer->fd = c;
    peer->io = g_unix_fd_add(c, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                             reinterpret_cast<GUnixFDSourceFunc>(&LocalInstance::on_peer), peer.get());
    peer->timer = g_timeout_add(kPeerLimitMs, &LocalInstance::on_peer_limit, peer.get());
    self->peers_.push_back(std::move(peer));
  }
  return G_SOURCE_CONTINUE;
}

void LocalInstance::drop(Peer* peer) {
  if (peer->io != 0) g_source_remove(peer->io);
  if (peer->timer != 0) g_source_remove(peer->timer);
  ::close(peer->fd);
  for (auto it = peers_.begin(); it != peers_.end(); ++it) {
    if (it->get() == peer) {
      peers_.erase(it);
      break;
    }
  }
}

int LocalInstance::on_peer(int fd, unsigned, void* data) {
  auto* peer = static_cast<Peer*>(data);
  LocalInstance* self = peer->self;
  char buf[64];
  const ssize_t n = ::recv(fd, buf, sizeof buf - 1, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  const bool activate = n > 0 && std::string_view(buf, static_cast<std::size_t>(n)).starts_with("activate");
  if (activate) (void)::send(fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  peer->io = 0;  // ends with this callback's answer
  self->drop(peer);
  if (activate && self->onActivate_) self->onActivate_();
  return G_SOURCE_REMOVE;
}

int LocalInstance::on_peer_limit(void* data) {
  auto* peer = static_cast<Peer*>(data);
  peer->timer = 0;
  peer->self->drop(peer);
  return G_SOURCE_REMOVE;
}

std::expected<void, std::string> LocalInstance::signal_running(const std::filesystem::path& dir) {
  sockaddr_un addr{};
  if (!fill_addr(dir / "instance.sock", addr)) return std::unexpected("socket path too long");
  // The running instance may still be between taking the lock and listening.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(err("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (!peer_is_us(fd)) {
        ::close(fd);
        return std::unexpected("the running instance belongs to another user");
      }
      timeval tv{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      const bool sent = ::send(fd, "activate\n", 9, MSG_NOSIGNAL) == 9;
      char buf[8];
      const ssize_t n = sent ? ::recv(fd, buf, sizeof buf, 0) : -1;
      ::close(fd);
      if (n > 0) return {};
      // Closed unheard (made room for another peer): try again while there is time.
      if (n == 0 && sent && std::chrono::steady_clock::now() < until) continue;
      return std::unexpected("the running instance did not answer");
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= until) return std::unexpected(err("connect"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

DataFolderLock::~DataFolderLock() { ::close(fd_); }

std::expected<std::unique_ptr<DataFolderLock>, std::string> DataFolderLock::take(const std::filesystem::path& dataDir) {
  const auto locked = lock_file(dataDir / "tide-well.lock");
  if (!locked) return std::unexpected(locked.error());
  if (*locked < 0) return std::unique_ptr<DataFolderLock>();
  return std::unique_ptr<DataFolderLock>(new DataFolderLock(*locked));
}

}  // namespace tide
