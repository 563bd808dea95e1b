#pragma once
// Window settings and the placement rule of the receipt strip: plain values, no desktop.

#include <cstdint>
#include <string>

namespace tide {

struct ReceiptRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ReceiptRect&) const = default;
};

// The main window's inner size on a work area: the design's 1200 x 800 where it fits
// (room left for the title bar), else shrunk keeping its proportions, not below the
// minimum 960 x 640 unless the work area itself is smaller. Also the minimum to set.
struct MainSize {
  int width = 0, height = 0, minWidth = 0, minHeight = 0;
  bool operator==(const MainSize&) const = default;
};
MainSize main_window_size(int workWidth, int workHeight);
inline constexpr int kTitleBarAllowance = 40;

inline constexpr const char* kMainTitle = "TideMark";
inline constexpr int kMainWidth = 1200, kMainHeight = 800;
inline constexpr int kMainMinWidth = 960, kMainMinHeight = 640;
// The receipt strip is made hidden at its width at 100 % and placed (at the work area's
// height, wider with the font scale) before it shows.
inline constexpr int kReceiptWidth = 400, kReceiptHeight = 860;
inline constexpr int kCloudWidth = 360, kCloudHeight = 260;

}  // namespace tide
