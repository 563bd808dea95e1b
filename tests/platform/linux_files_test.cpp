#include "platform/linux_files.h"

#include <filesystem>
#include <fstream>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_dir.h"
#include "platform/camera_watch.h"

namespace tide {
namespace {

using testing::FixtureDir;
using Files = std::vector<std::pair<std::string, std::string>>;

void write_all(const FixtureDir& dir, const Files& files) {
  for (const auto& [path, text] : files) dir.write(path, text);
}

TEST(FsRoot, ReadsBelowItsRootOnly) {
  FixtureDir dir;
  dir.write("/sys/a/value", "  42 \nsecond line\n");
  dir.write("/sys/a/other", "x");
  dir.link("/proc/7/fd/3", "/dev/video0");
  for (std::string root : {dir.root().string(), dir.root().string() + "/"}) {
    FsRoot fs(root);
    EXPECT_EQ(fs.path("/proc/stat"), dir.root().string() + "/proc/stat");
    EXPECT_EQ(fs.read_line("/sys/a/value"), "42");
    EXPECT_EQ(fs.read_text("/sys/a/value", 4), "  42");
    EXPECT_EQ(fs.list("/sys/a"), (std::vector<std::string>{"other", "value"}));
    EXPECT_EQ(fs.read_link("/proc/7/fd/3"), "/dev/video0");
    EXPECT_EQ(fs.read_text("/sys/missing"), std::nullopt);
    EXPECT_TRUE(fs.list("/sys/missing").empty());
    EXPECT_TRUE(fs.list("/sys/a/value").empty()) << "a file where a folder should be";
    EXPECT_EQ(fs.read_link("/sys/a/value"), std::nullopt) << "not a link";
  }
  EXPECT_EQ(FsRoot().path("/proc/stat"), "/proc/stat");
}

TEST(ProcStat, CpuCountersOfTheFirstLine) {
  struct Case {
    const char* what;
    std::optional<std::string> stat;
    std::optional<CpuTicks> ticks;
  };
  const Case cases[] = {
      {"a current kernel", "cpu  4705 356 584 3699176 23060 10 277 5 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\nintr 1\n",
       CpuTicks{.user = 4705, .system = 584 + 10 + 277 + 5, .idle = 3699176 + 23060, .nice = 356}},
      {"an old kernel with four fields", "cpu 1 2 3 4\n", CpuTicks{.user = 1, .system = 3, .idle = 4, .nice = 2}},
      {"counters near the top saturate", "cpu 1 0 18446744073709551615 0 0 9 0 0\n",
       CpuTicks{.user = 1, .system = UINT64_MAX, .idle = 0, .nice = 0}},
      {"no file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"three fields", "cpu 1 2 3\n", std::nullopt},
      {"not a number", "cpu 1 2 x 4\n", std::nullopt},
      {"a per-core line first", "cpu0 1 2 3 4\n", std::nullopt},
      {"negative", "cpu -1 2 3 4\n", std::nullopt},
  };
  for (const Case& c : cases) {
    FixtureDir dir;
    if (c.stat) dir.write("/proc/stat", *c.stat);
    EXPECT_EQ(read_proc_stat_ticks(FsRoot(dir.root().string())), c.ticks) << c.what;
  }
}

TEST(PowerSupply, BatteryOrMains) {
  const Files acOnline = {{"/sys/class/power_supply/AC/type", "Mains\n"}, {"/sys/class/power_supply/AC/online", "1\n"}};
  const Files acOffline = {{"/sys/class/power_supply/AC/type", "Mains\n"},
                           {"/sys/class/power_supply/AC/online", "0\n"}};
  auto battery = [](const char* status) {
    return Files{{"/sys/class/power_supply/BAT0/type", "Battery\n"},
                 {"/sys/class/power_supply/BAT0/present", "1\n"},
                 {"/sys/class/power_supply/BAT0/scope", "System\n"},
                 {"/sys/class/power_supply/BAT0/status", std::string(status) + "\n"}};
  };
  auto join = [](Files a, const Files& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Files mouse = {{"/sys/class/power_supply/hidpp_battery_0/type", "Battery\n"},
                       {"/sys/class/power_supply/hidpp_battery_0/scope", "Device\n"},
                       {"/sys/class/power_supply/hidpp_battery_0/status", "Discharging\n"}};
  const Files usbcPort = {{"/sys/class/power_supply/ucsi-source-psy-USBC000:001/type", "USB\n"},
                          {"/sys/class/power_supply/ucsi-source-psy-USBC000:001/online", "0\n"}};
  struct Case {
    const char* what;
    Files files;
    TriState expected;
  };
  const Case cases[] = {
      {"a desktop listing nothing", {}, TriState::unknown},
      {"a laptop charging on its adapter", join(acOnline, battery("Charging")), TriState::no},
      {"a laptop full on its adapter", join(acOnline, battery("Full")), TriState::no},
      {"a laptop unplugged", join(acOffline, battery("Discharging")), TriState::yes},
      {"unplugged, battery not charging", join(acOffline, battery("Not charging")), TriState::yes},
      {"a battery alone, discharging", battery("Discharging"), TriState::yes},
      {"a battery alone, full", battery("Full"), TriState::no},
      {"powered through USB-C while the adapter port is empty",
       join(join(acOffline, battery("Charging")),
            {{"/sys/class/power_supply/ucsi-source-psy-USBC000:002/type", "USB\n"},
             {"/sys/class/power_supply/ucsi-source-psy-USBC000:002/online", "1\n"}}),
       TriState::no},
      {"a desktop with a wireless mouse battery", mouse, TriState::unknown},
      {"a desktop with an empty USB-C port", usbcPort, TriState::unknown},
      {"a laptop with its battery removed, plugged in",
       join(acOnline,
            {{"/sys/class/power_supply/BAT0/type", "Battery\n"}, {"/sys/class/power_supply/BAT0/present", "0\n"}}),
       TriState::no},
  };
  for (const Case& c : cases) {
    FixtureDir dir;
    dir.mkdir("/sys/class/power_supply");
    write_all(dir, c.files);
    EXPECT_EQ(read_power_supply_battery(FsRoot(dir.root().string())), c.expected) << c.what;
  }
}

Files connector(const std::string& name, const char* status, const char* enabled = "enabled") {
  return {{"/sys/class/drm/" + name + "/status", std::string(status) + "\n"},
          {"/sys/class/drm/" + name + "/enabled", std::string(enabled) + "\n"}};
}

TEST(DrmConnectors, CountAndBuiltInPanels) {
  auto all = [](std::initializer_list<Files> parts) {
    Files out;
    for (const Files& p : parts) out.insert(out.end(), p.begin(), p.end());
    // Device folders beside the connectors are not displays.
    out.push_back({"/sys/class/drm/card0/dev", "226:0\n"});
    out.push_back({"/sys/class/drm/renderD128/dev", "226:128\n"});
    out.push_back({"/sys/class/drm/version", "drm 1.1.0 20060810\n"});
    return out;
  };
  Files many;
  for (int i = 0; i < 20; ++i) {
    Files one = connector("card0-DP-" + std::to_string(i), "connected");
    many.insert(many.end(), one.begin(), one.end());
  }
  struct Case {
    const char* what;
    Files files;
    DisplaySummary expected;
  };
  const Case cases[] = {
      {"a laptop on its own panel",
       all({connector("card0-eDP-1", "connected"), connector("card0-HDMI-A-1", "disconnected", "disabled")}),
       DisplaySummary{1, TriState::yes}},
      {"a laptop with an external monitor",
       all({connector("card0-eDP-1", "connected"), connector("card0-HDMI-A-1", "connected")}),
       DisplaySummary{2, TriState::no}},
      {"a closed lid with one external monitor",
       all({connector("card0-eDP-1", "connected", "disabled"), connector("card0-DP-1", "connected")}),
       DisplaySummary{1, TriState::no}},
      {"an older panel kind",
       all({connector("card0-LVDS-1", "connected"), connector("card0-VGA-1", "disconnected", "disabled")}),
       DisplaySummary{1, TriState::yes}},
      {"a desktop with two cards",
       all({connector("card0-DP-1", "connected"), connector("card0-DP-2", "connected"),
            connector("card1-HDMI-A-1", "disconnected", "disabled"), connector("card0-Writeback-1", "connected")}),
       DisplaySummary{2, TriState::no}},
      {"a connector without an enabled file", all({{{"/sys/class/drm/card0-DSI-1/status", "connected\n"}}}),
       DisplaySummary{1, TriState::yes}},
      {"nothing connected", all({connector("card0-DP-1", "disconnected", "disabled")}), kUnknownDisplays},
      {"no DRM at all (a virtual X server)", {}, kUnknownDisplays},
      {"more than sixteen", many, DisplaySummary{16, TriState::no}},
  };
  for (const Case& c : cases) {
    FixtureDir dir;
    write_all(dir, c.files);
    EXPECT_EQ(read_drm_display_summary(FsRoot(dir.root().string())), c.expected) << c.what;
  }
}

TEST(SoundCards, RunningStreamsByDirection) {
  const std::string running = "state: RUNNING\nowner_pid   : 1812\ntrigger_time: 1.2\n";
  struct Case {
    const char* what;
    Files files;
    bool playback;
    bool capture;
  };
  const Case cases[] = {
      {"no sound cards", {}, false, false},
      {"everything closed",
       {{"/proc/asound/card0/pcm0p/sub0/status", "closed\n"}, {"/proc/asound/card0/pcm0c/sub0/status", "closed\n"}},
       false,
       false},
      {"music playing", {{"/proc/asound/card0/pcm0p/sub0/status", running}}, true, false},
      {"a call on a headset on the second card",
       {{"/proc/asound/card0/pcm0p/sub0/status", "closed\n"},
        {"/proc/asound/card1/pcm0p/sub1/status", running},
        {"/proc/asound/card1/pcm0c/sub0/status", running}},
       true,
       true},
      {"recording only", {{"/proc/asound/card0/pcm0c/sub0/status", running}}, false, true},
      {"prepared but not started", {{"/proc/asound/card0/pcm3p/sub0/status", "state: PREPARED\n"}}, false, false},
      {"the last buffer draining", {{"/proc/asound/card0/pcm0p/sub0/status", "state: DRAINING\n"}}, true, false},
      {"running streams outside card folders are not cards",
       {{"/proc/asound/Generic/pcm0p/sub0/status", running}, {"/proc/asound/cards", " 0 [Generic ]\n"}},
       false,
       false},
  };
  for (const Case& c : cases) {
    FixtureDir dir;
    dir.mkdir("/proc/asound");
    write_all(dir, c.files);
    FsRoot fs(dir.root().string());
    EXPECT_EQ(read_asound_stream_running(fs, PcmDirection::playback), c.playback) << c.what;
    EXPECT_EQ(read_asound_stream_running(fs, PcmDirection::capture), c.capture) << c.what;
  }
}

TEST(CameraHandles, AnyProcessHoldingAVideoDevice) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;
    bool expected;
  };
  const Case cases[] = {
      {"no process", {}, false},
      {"ordinary handles",
       {{"/proc/1/fd/0", "/dev/null"}, {"/proc/1/fd/1", "socket:[4242]"}, {"/proc/300/fd/5", "/dev/snd/pcmC0D0c"}},
       false},
      {"a video call", {{"/proc/1/fd/0", "/dev/null"}, {"/proc/4711/fd/31", "/dev/video0"}}, true},
      {"a second camera", {{"/proc/88/fd/12", "/dev/video2"}}, true},
      {"names that only look alike",
       {{"/proc/88/fd/12", "/dev/video-ctl"}, {"/proc/88/fd/13", "/home/u/video1"}},
       false},
      {"only through a non-numeric alias", {{"/proc/self/fd/3", "/dev/video0"}}, false},
  };
  for (const Case& c : cases) {
    FixtureDir dir;
    dir.mkdir("/proc");
    dir.write("/proc/stat", "cpu 1 2 3 4\n");
    dir.write("/dev/video0", "");
    dir.write("/dev/video2", "");
    for (const auto& [path, target] : c.links) dir.link(path, target);
    EXPECT_EQ(read_camera_handle_open(FsRoot(dir.root().string())), c.expected) << c.what;
  }
  // A process whose fd listing is not a folder is passed over.
  FixtureDir dir;
  dir.write("/dev/video1", "");
  dir.write("/proc/12/fd", "not a folder");
  dir.link("/proc/13/fd/4", "/dev/video1");
  EXPECT_TRUE(read_camera_handle_open(FsRoot(dir.root().string())));

  // A machine without video devices is not searched at all (a stale
  // handle to a device that went away is no camera in use).
  FixtureDir noDevices;
  noDevices.write("/dev/null", "");
  noDevices.link("/proc/13/fd/4", "/dev/video1");
  EXPECT_FALSE(read_camera_handle_open(FsRoot(noDevices.root().string())));
}

// The walk runs again only after a video device was opened or closed or a
// video node came or went; the fixture's links stand in for the processes.
TEST(CameraWatch, WalksTheHandlesOnlyAfterNewsOfTheDevices) {
  FixtureDir dir;
  dir.write("/dev/null", "");
  dir.write("/dev/video0", "");
  dir.mkdir("/proc/1/fd");
  CameraWatch watch(FsRoot(dir.root().string()));
  auto touch = [&](const char* node) { std::ifstream(dir.root() / "dev" / node).get(); };

  EXPECT_FALSE(watch.camera_in_use());
  EXPECT_FALSE(watch.camera_in_use());
  EXPECT_EQ(watch.walks(), 1u) << "no news, no walk";

  // A handle that appears without an open of the device is not seen ...
  dir.link("/proc/4711/fd/31", "/dev/video0");
  EXPECT_FALSE(watch.camera_in_use());
  // ... the open that makes it is; so is the close.
  touch("video0");
  EXPECT_TRUE(watch.camera_in_use());
  EXPECT_TRUE(watch.camera_in_use());
  std::filesystem::remove(dir.root() / "proc/4711/fd/31");
  touch("video0");
  EXPECT_FALSE(watch.camera_in_use());
  EXPECT_EQ(watch.walks(), 3u);

  // Other device nodes are no news; a new video node is, and is watched.
  dir.write("/dev/ttyS9", "");
  touch("null");
  EXPECT_FALSE(watch.camera_in_use());
  EXPECT_EQ(watch.walks(), 3u);
  dir.link("/proc/88/fd/12", "/dev/video2");
  dir.write("/dev/video2", "");
  EXPECT_TRUE(watch.camera_in_use());
  std::filesystem::remove(dir.root() / "proc/88/fd/12");
  touch("video2");
  EXPECT_FALSE(watch.camera_in_use());
  EXPECT_EQ(watch.walks(), 5u);

  // Without a /dev to watch, every question walks.
  FixtureDir bare;
  CameraWatch unwatched(FsRoot(bare.root().string()));
  EXPECT_FALSE(unwatched.camera_in_use());
  EXPECT_FALSE(unwatched.camera_in_use());
  EXPECT_EQ(unwatched.walks(), 2u);
}

TEST(GtkSettings, DarkPreference) {
  struct Case {
    const char* ini;
    std::optional<bool> expected;
  };
  const Case cases[] = {
      {"[Settings]\ngtk-theme-name=Adwaita-dark\n", true},
      {"[Settings]\ngtk-theme-name = Adwaita\ngtk-application-prefer-dark-theme = 1\n", true},
      {"[Settings]\ngtk-application-prefer-dark-theme=true\ngtk-theme-name=Adwaita\n", true},
      {"[Settings]\ngtk-theme-name=Yaru-Dark\r\n", true},
      {"[Settings]\ngtk-theme-name=Adwaita\n", false},
      {"[Settings]\ngtk-application-prefer-dark-theme=0\n", false},
      {"[Settings]\n# gtk-theme-name=Adwaita-dark\n", std::nullopt},
      {"[Other]\ngtk-theme-name=Adwaita-dark\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gtk_settings_prefer_dark(c.ini), c.expected) << c.ini;
  EXPECT_TRUE(theme_name_is_dark("Adwaita:dark"));
  EXPECT_FALSE(theme_name_is_dark("Adwaita"));
}

}  // namespace
}  // namespace tide
