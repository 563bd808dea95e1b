#pragma once
// A rectangle in logical points, top-left origin, y growing downwards.

#include <cstdint>

namespace tide {

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tide
