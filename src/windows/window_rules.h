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

// The strip on a display's work area: centred, 36 points above its top edge, as tall as
// the work area (at most 10,000), wider with a larger font scale (clamped to 100..200).
ReceiptRect receipt_rect(std::int32_t workX, std::int32_t workY, std::uint32_t workWidth, std::uint32_t workHeight,
                         std::uint32_t fontScale);

inline constexpr const char* kMainTitle = "TideMark";
inline constexpr int kMainWidth = 1200, kMainHeight = 800;
inline constexpr int kMainMinWidth = 960, kMainMinHeight = 640;
inline constexpr int kReceiptWidth = 420, kReceiptHeight = 860;
inline constexpr int kCloudWidth = 360, kCloudHeight = 260;

}  // namespace tide
