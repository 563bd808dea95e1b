#pragma once
// The desktop's screens as last read on the main thread, in the order the display
// server lists its monitors. Replaced whole by each refresh, read from any thread.

#include "platform/probes.h"  // ScreenFrame

#include <mutex>
#include <vector>

namespace tide {

class ScreenList {
 public:
  void replace(std::vector<ScreenFrame> frames);
  std::vector<ScreenFrame> frames() const;

 private:
  mutable std::mutex mutex_;
  std::vector<ScreenFrame> frames_;
};

}  // namespace tide
