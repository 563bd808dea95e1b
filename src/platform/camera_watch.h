#pragma once
// Whether any process holds a video device open, asked every few seconds.
// Walking every process's open handles is the costly part, and its answer can
// only change when a video device is opened or closed or a device node comes
// or goes: the kernel reports each of those (inotify), so the walk runs only
// after such news. Without inotify every question walks.

#include <string>
#include <unordered_map>

#include "platform/fs_root.h"

namespace tide {

class CameraWatch {
 public:
  explicit CameraWatch(FsRoot fs);
  ~CameraWatch();
  CameraWatch(const CameraWatch&) = delete;
  CameraWatch& operator=(const CameraWatch&) = delete;

  bool camera_in_use();
  // The walks over the processes' handles so far.
  unsigned walks() const { return walks_; }

 private:
  bool take_news();    // true when something may have changed
  void watch_nodes();  // a watch on each video node now present

  FsRoot fs_;
  int inotify_ = -1;
  int devWatch_ = -1;
  std::unordered_map<std::string, int> nodes_;  // video node name -> watch
  bool known_ = false;
  bool inUse_ = false;
  unsigned walks_ = 0;
};

}  // namespace tide
