#include "windows/window_rules.h"

#include <algorithm>

namespace tide {

ReceiptRect receipt_rect(std::int32_t workX, std::int32_t workY, std::uint32_t workWidth, std::uint32_t workHeight,
                         std::uint32_t fontScale) {
    const std::int64_t fs = std::clamp<std::uint32_t>(fontScale, 100, 200);
    // 400 + (fs - 100) / 100 * 120, halves away from zero (the term is never negative).
    const std::int64_t preferred = 400 + ((fs - 100) * 12 + 5) / 10;
    const std::int64_t avail = workWidth == 0 ? 1 : workWidth;
    const std::int64_t width = std::min(preferred, avail);
    ReceiptRect r;
    r.width = static_cast<std::uint32_t>(width);
    r.x = static_cast<std::int32_t>(workX + (static_cast<std::int64_t>(workWidth) - width) / 2);
    r.y = workY - 36;
    r.height = std::min<std::uint32_t>(workHeight, 10000);
    return r;
}

}  // namespace tide
