#include "windows/window_rules.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

TEST(ReceiptRect, WidthFollowsTheFontScaleAndTheWorkArea) {
    struct Case {
        std::int32_t wx, wy;
        std::uint32_t ww, wh, scale;
        ReceiptRect want;
    };
    const Case cases[] = {
        {0, 25, 1440, 875, 100, {520, -11, 400, 875}},
        {0, 25, 1440, 875, 0, {520, -11, 400, 875}},
        {0, 25, 1440, 875, 99, {520, -11, 400, 875}},
        {0, 25, 1440, 875, 125, {505, -11, 430, 875}},
        {0, 25, 1440, 875, 130, {502, -11, 436, 875}},
        {0, 25, 1440, 875, 150, {490, -11, 460, 875}},
        {0, 25, 1440, 875, 200, {460, -11, 520, 875}},
        {0, 25, 1440, 875, 250, {460, -11, 520, 875}},
        {100, 0, 300, 600, 100, {100, -36, 300, 600}},       // narrower than preferred
        {100, 0, 0, 600, 100, {100, -36, 1, 600}},           // zero-wide work area
        {-1920, 40, 1920, 20000, 100, {-1160, 4, 400, 10000}},  // left of the primary, very tall
        {0, 0, 401, 900, 100, {0, -36, 400, 900}},           // odd remainder rounds towards zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(receipt_rect(c.wx, c.wy, c.ww, c.wh, c.scale), c.want)
            << c.wx << "," << c.wy << " " << c.ww << "x" << c.wh << " @" << c.scale;
    }
}

}  // namespace
}  // namespace tide
