#include "screens/screen_list.h"

namespace tide {

void ScreenList::replace(std::vector<ScreenFrame> frames) {
  std::lock_guard lock(mutex_);
  frames_ = std::move(frames);
}

std::vector<ScreenFrame> ScreenList::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

}  // namespace tide
