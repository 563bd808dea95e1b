#include "platform/window_rules.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

ClientWindow window(std::string instance, std::string cls) {
  ClientWindow w;
  w.instance = std::move(instance);
  w.className = std::move(cls);
  return w;
}

TEST(WindowRules, ApplicationIdentity) {
  EXPECT_EQ(window_app_identity(window("gnome-terminal-server", "Gnome-terminal")), "Gnome-terminal");
  EXPECT_EQ(window_app_identity(window("code", "")), "code");
  EXPECT_EQ(window_app_identity(window("", "")), std::nullopt);
}

TEST(WindowRules, CoversTheDisplay) {
  const ScreenFrame primary{0, 0, 1920, 1080};
  constexpr std::uint32_t self = 4242;
  auto at = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    ClientWindow c = window("mpv", "mpv");
    c.pid = 77;
    c.x = x, c.y = y, c.width = w, c.height = h;
    return c;
  };
  struct Case {
    const char* what;
    ClientWindow w;
    bool expected;
  };
  auto with = [](ClientWindow w, auto change) {
    change(w);
    return w;
  };
  const Case cases[] = {
      {"exactly the frame", at(0, 0, 1920, 1080), true},
      {"within 2 px", at(2, -2, 1918, 1082), true},
      {"3 px off", at(3, 0, 1920, 1080), false},
      {"a maximised window below a panel", at(0, 27, 1920, 1053), false},
      {"the same size on the next display", at(1920, 0, 1920, 1080), false},
      {"full-screen state on a scaled display", with(at(0, 0, 3840, 2160), [](auto& w) { w.fullscreenState = true; }),
       true},
      {"full-screen state on the next display",
       with(at(1920, 0, 1920, 1080), [](auto& w) { w.fullscreenState = true; }), false},
      {"full-screen state on a display to the left",
       with(at(-1280, 0, 1280, 1024), [](auto& w) { w.fullscreenState = true; }), false},
      {"minimised", with(at(0, 0, 1920, 1080), [](auto& w) { w.viewable = false; }), false},
      {"our own window", with(at(0, 0, 1920, 1080), [&](auto& w) { w.pid = self; }), false},
      {"a window without a pid", with(at(0, 0, 1920, 1080), [](auto& w) { w.pid = 0; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(covers_display(c.w, primary, self), c.expected) << c.what;
  EXPECT_TRUE(covers_display(at(1920, 0, 1920, 1080), ScreenFrame{1920, 0, 1920, 1080}, self));
}

TEST(WindowRules, MeetingWindows) {
  auto floating = [](ClientWindow w) {
    w.above = true;
    return w;
  };
  auto hidden = [](ClientWindow w) {
    w.viewable = false;
    return w;
  };
  struct Case {
    const char* what;
    std::vector<ClientWindow> windows;
    bool app;
    bool overlay;
  };
  const Case cases[] = {
      {"no windows", {}, false, false},
      {"editors and a browser", {window("code", "Code"), window("Navigator", "firefox")}, false, false},
      {"a meeting app in the background", {window("code", "Code"), window("zoom", "zoom")}, true, false},
      {"its floating call controls", {window("zoom", "zoom"), floating(window("zoom", "zoom"))}, true, true},
      {"matched by instance only", {window("teams-for-linux", "")}, true, false},
      {"any letter case", {window("", "WeMeetApp")}, true, false},
      {"a floating window of another app", {floating(window("Navigator", "firefox"))}, false, false},
      {"a minimised meeting app", {hidden(floating(window("feishu", "Feishu")))}, false, false},
  };
  for (const Case& c : cases) {
    MeetingWindows found = find_meeting_windows(c.windows);
    EXPECT_EQ(found.app, c.app) << c.what;
    EXPECT_EQ(found.overlay, c.overlay) << c.what;
  }
}

}  // namespace
}  // namespace tide
