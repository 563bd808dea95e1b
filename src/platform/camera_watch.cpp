#include "platform/camera_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux_files.h"

namespace tide {

namespace {

constexpr uint32_t kNodeEvents = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE_SELF | IN_ATTRIB;
constexpr uint32_t kDirEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

bool is_video_node(std::string_view name) { return name.starts_with("video"); }

}  // namespace

CameraWatch::CameraWatch(FsRoot fs) : fs_(std::move(fs)) {
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return;
  devWatch_ = ::inotify_add_watch(inotify_, fs_.path("/dev").c_str(), kDirEvents);
  if (devWatch_ < 0) {
    ::close(inotify_);
    inotify_ = -1;
  }
}

CameraWatch::~CameraWatch() {
  if (inotify_ >= 0) ::close(inotify_);
}

bool CameraWatch::take_news() {
  if (inotify_ < 0) return true;
  bool news = false;
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;  // EAGAIN: nothing more
    }
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        news = true;
      } else if (e->wd == devWatch_) {
        // Only video nodes coming or going matter among /dev's changes.
        if (e->len > 0 && is_video_node(e->name)) news = true;
      } else {
        news = true;
      }
    }
  }
  return news;
}

void CameraWatch::watch_nodes() {
  if (inotify_ < 0) return;
  std::unordered_map<std::string, int> now;
  for (const std::string& name : fs_.list("/dev")) {
    if (!is_video_node(name)) continue;
    // Adding a watch that exists returns the same one.
    const int wd = ::inotify_add_watch(inotify_, fs_.path("/dev/" + name).c_str(), kNodeEvents);
    if (wd >= 0) now.emplace(name, wd);
  }
  for (const auto& [name, wd] : nodes_)
    if (!now.contains(name)) (void)::inotify_rm_watch(inotify_, wd);  // fails harmlessly once the node is gone
  nodes_ = std::move(now);
}

bool CameraWatch::camera_in_use() {
  const bool news = take_news();
  if (known_ && !news) return inUse_;
  // The watches go on first: an open during the walk leaves news for the next question.
  watch_nodes();
  ++walks_;
  inUse_ = read_camera_handle_open(fs_);
  known_ = true;
  return inUse_;
}

}  // namespace tide
