#include "windows/window_rules.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

TEST(MainWindowSize, FitsTheWorkAreaKeepingItsShape) {
  struct Case {
    int workW, workH;
    MainSize want;
  };
  const Case cases[] = {
      {1440, 875, {1200, 800, 960, 640}},  // room enough: the design's size
      {1920, 1080, {1200, 800, 960, 640}},
      {1280, 720, {1020, 680, 960, 640}},  // shrunk by 680 / 800, still above the minimum
      {1280, 680, {960, 640, 960, 640}},   // at the minimum
      {1024, 600, {960, 560, 960, 560}},   // the screen is smaller than the minimum
      {800, 600, {800, 560, 800, 560}},
      {0, 0, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(main_window_size(c.workW, c.workH), c.want) << c.workW << "x" << c.workH;
  }
}

}  // namespace
}  // namespace tide
