#include "windows/window_rules.h"

#include <algorithm>
#include <cmath>

namespace tide {

MainSize main_window_size(int workWidth, int workHeight) {
  const int availW = std::max(1, workWidth);
  const int availH = std::max(1, workHeight - kTitleBarAllowance);
  const double scale =
      std::min({1.0, static_cast<double>(availW) / kMainWidth, static_cast<double>(availH) / kMainHeight});
  MainSize s;
  s.minWidth = std::min(kMainMinWidth, availW);
  s.minHeight = std::min(kMainMinHeight, availH);
  s.width = std::clamp(static_cast<int>(std::lround(kMainWidth * scale)), s.minWidth, availW);
  s.height = std::clamp(static_cast<int>(std::lround(kMainHeight * scale)), s.minHeight, availH);
  return s;
}

}  // namespace tide
