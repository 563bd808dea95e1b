#include "host/displays.h"

#include <gtest/gtest.h>

#include "testing/fake_shell.h"

namespace tide {
namespace {

TEST(CloudPlacement, Table) {
  struct Case {
    Rect area;
    CloudCorner corner;
    uint32_t w, h;
    Rect want;
  };
  const Case cases[] = {
      {{0, 25, 1440, 875}, CloudCorner::bottomRight, 360, 260, {1056, 569, 360, 260}},
      {{0, 25, 1440, 875}, CloudCorner::topLeft, 360, 260, {24, 114, 360, 260}},
      {{0, 25, 1440, 875}, CloudCorner::topRight, 360, 260, {1056, 114, 360, 260}},
      {{0, 25, 1440, 875}, CloudCorner::bottomLeft, 460, 400, {24, 484, 460, 400}},  // clamped above the bottom inset,
      // A narrow area shrinks the bubble to width - 48 and keeps the left inset.
      {{100, 0, 300, 400}, CloudCorner::topLeft, 360, 260, {124, 16, 252, 260}},
      // A second display left of the first (negative x).
      {{-1920, 0, 1920, 1080}, CloudCorner::topRight, 360, 260, {-384, 140, 360, 260}},
      // Degenerate areas clamp to the 16-point inset with a 1 x 1 bubble.
      {{0, 0, 10, 10}, CloudCorner::topRight, 360, 260, {16, 16, 1, 1}},
  };
  for (const auto& c : cases) {
    Rect got = place_cloud_rect(c.area, c.corner, c.w, c.h);
    EXPECT_EQ(got, c.want) << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height << " corner "
                           << int(c.corner) << " -> " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

TEST(ReceiptFrame, InsideTheWorkAreaAndWiderWithTheFontScale) {
  struct Case {
    Rect area;
    uint32_t scale;
    Rect want;
  };
  const Case cases[] = {
      {{0, 25, 1440, 875}, 100, {520, 25, 400, 875}},
      {{0, 25, 1440, 875}, 0, {520, 25, 400, 875}},
      {{0, 25, 1440, 875}, 99, {520, 25, 400, 875}},
      {{0, 25, 1440, 875}, 125, {505, 25, 430, 875}},
      {{0, 25, 1440, 875}, 130, {502, 25, 436, 875}},
      {{0, 25, 1440, 875}, 200, {460, 25, 520, 875}},
      {{0, 25, 1440, 875}, 250, {460, 25, 520, 875}},
      {{0, 0, 1280, 720}, 100, {440, 0, 400, 720}},
      {{0, 0, 1366, 768}, 100, {483, 0, 400, 768}},    // a 2560 x 1440 screen shrunk under a shown strip
      {{0, 0, 1440, 1000}, 100, {520, 0, 400, 1000}},  // a taller bottom panel: lower, never wider
      {{100, 0, 300, 600}, 100, {100, 0, 300, 600}},             // narrower than preferred
      {{100, 0, 0, 600}, 100, {100, 0, 1, 600}},                 // zero-wide work area
      {{-1920, 40, 1920, 20000}, 100, {-1160, 40, 400, 10000}},  // left of the primary, very tall
      {{0, 0, 401, 900}, 100, {0, 0, 400, 900}},                 // odd remainder rounds towards zero
      {{0, 30, 800, 0}, 100, {200, 30, 400, 1}},                 // a work area with no height
  };
  for (const auto& c : cases) {
    const Rect got = receipt_frame(c.area, c.scale);
    EXPECT_EQ(got, c.want) << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height << " @"
                           << c.scale << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

TEST(CloudPlacement, SizeFollowsTheFontScale) {
  const std::pair<uint32_t, std::pair<uint32_t, uint32_t>> cases[] = {
      {90, {360, 260}}, {100, {360, 260}}, {125, {419, 295}}, {150, {478, 330}}, {200, {596, 400}}, {250, {596, 400}},
  };
  for (const auto& [scale, want] : cases) EXPECT_EQ(cloud_size_for_font_scale(scale), want) << scale;
}

TEST(Displays, IdsPrimaryAndFallbacks) {
  MonitorInfo a;
  a.name = "HDMI-1";
  a.frame = {0, 0, 1920, 1080};
  a.workArea = {0, 0, 1920, 1040};
  MonitorInfo b;  // no name
  b.frame = {1920, 0, 1280, 800};
  b.workArea = b.frame;
  b.scaleFactor = 1.0;

  auto byName = displays_from_monitors({a, b}, std::string("display-1"));
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName[0].id, "HDMI-1");
  EXPECT_FALSE(byName[0].primary);
  EXPECT_EQ(byName[1].id, "display-1");
  EXPECT_EQ(byName[1].name, "display-1（主显示器）");
  EXPECT_EQ(primary_display(byName).id, "display-1");

  auto noPrimary = displays_from_monitors({a, b}, std::nullopt);
  EXPECT_TRUE(noPrimary[0].primary);
  EXPECT_EQ(noPrimary[0].name, "HDMI-1（主显示器）");

  EXPECT_EQ(primary_display({}), fallback_display());
  EXPECT_EQ(fallback_display().name, "主显示器");

  FakeShell shell;
  shell.set_monitors({a, b}, std::nullopt);
  EXPECT_EQ(list_displays(shell).size(), 2u);
  EXPECT_EQ(display_scale_factor(shell, "display-1"), 2.0);  // unnamed monitors never match
  EXPECT_EQ(display_scale_factor(shell, "HDMI-1"), 1.0);
  shell.fail_monitors(true);
  EXPECT_TRUE(list_displays(shell).empty());
  EXPECT_EQ(display_scale_factor(shell, "HDMI-1"), 2.0);
}

TEST(Displays, MainWindowShownNeedsAVisibleUnminimisedWindow) {
  FakeShell shell;
  EXPECT_FALSE(is_main_window_shown(shell));
  ASSERT_TRUE(shell.ensure_main_window());
  EXPECT_TRUE(is_main_window_shown(shell));
  ASSERT_TRUE(shell.hide_window("main"));
  EXPECT_FALSE(is_main_window_shown(shell));
}

TEST(Displays, CloudWindowIsBuiltOnceHiddenAndUnfocusable) {
  FakeShell shell;
  ASSERT_TRUE(ensure_cloud_window(shell, "cloud", false));
  ASSERT_TRUE(ensure_cloud_window(shell, "cloud", false));
  auto w = shell.window("cloud");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(w->options.focusable);
  EXPECT_TRUE(w->options.panel);
  EXPECT_EQ(w->options.url, "index.html#cloud");
  int builds = 0;
  for (const auto& op : shell.ops()) builds += op["op"] == "build_window";
  EXPECT_EQ(builds, 1);
  shell.fail_window_builds(true);
  EXPECT_FALSE(ensure_cloud_window(shell, "cloud-preview", true));
}

}  // namespace
}  // namespace tide
