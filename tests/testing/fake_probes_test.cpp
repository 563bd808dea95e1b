#include "testing/fake_probes.h"

#include <gtest/gtest.h>

namespace tide {
namespace {

using nlohmann::json;

TEST(FakeProbes, UnscriptedDesktopAnswers) {
  FakeProbes p;
  EXPECT_EQ(p.read_idle_ms(), 0);
  EXPECT_FALSE(p.is_screen_locked());
  EXPECT_EQ(p.read_cpu_load_ticks(), std::nullopt);
  EXPECT_EQ(p.frontmost_app_identity(), std::nullopt);
  EXPECT_EQ(p.power_source_is_battery(), TriState::unknown);
  EXPECT_FALSE(p.is_low_power_mode());
  EXPECT_EQ(p.online_display_summary(), kUnknownDisplays);
  EXPECT_FALSE(p.is_dark_appearance());
  EXPECT_FALSE(p.is_microphone_in_use());
  EXPECT_FALSE(p.is_audio_output_active());
  EXPECT_FALSE(p.is_camera_in_use());
  EXPECT_FALSE(p.fullscreen_window_present(ScreenFrame{0, 0, 1440, 900}));
  EXPECT_EQ(p.meeting_window_scan(), std::optional<bool>(false));
}

TEST(FakeProbes, ScriptedAnswersByHarnessName) {
  FakeProbes p;
  ASSERT_TRUE(p.apply(json::parse(R"({
        "idleMs": 180000, "screenLocked": true, "cpuTicks": [10, 20, 70, 1],
        "frontmostApp": "org.gnome.Terminal", "onBattery": true, "lowPower": true,
        "displays": {"count": 2, "builtinOnly": false}, "dark": true, "micInUse": true,
        "audioOutActive": true, "cameraInUse": true, "fullscreenWindow": true,
        "meetingWindow": true})")));
  EXPECT_EQ(p.read_idle_ms(), 180000);
  EXPECT_TRUE(p.is_screen_locked());
  EXPECT_EQ(p.read_cpu_load_ticks(), (CpuTicks{10, 20, 70, 1}));
  EXPECT_EQ(p.frontmost_app_identity(), "org.gnome.Terminal");
  EXPECT_EQ(p.power_source_is_battery(), TriState::yes);
  EXPECT_TRUE(p.is_low_power_mode());
  EXPECT_EQ(p.online_display_summary(), (DisplaySummary{2, TriState::no}));
  EXPECT_TRUE(p.is_dark_appearance());
  EXPECT_TRUE(p.is_microphone_in_use());
  EXPECT_TRUE(p.is_audio_output_active());
  EXPECT_TRUE(p.is_camera_in_use());
  EXPECT_TRUE(p.fullscreen_window_present(ScreenFrame{-1920, 0, 1920, 1080}));
  EXPECT_EQ(p.last_fullscreen_frame(), (ScreenFrame{-1920, 0, 1920, 1080}));
  EXPECT_EQ(p.meeting_window_scan(), std::optional<bool>(true));

  // null makes each probe fail, which gives its failure answer.
  for (const char* name : {"idleMs", "screenLocked", "cpuTicks", "frontmostApp", "onBattery", "lowPower", "displays",
                           "dark", "micInUse", "audioOutActive", "cameraInUse", "fullscreenWindow", "meetingWindow"})
    ASSERT_TRUE(p.set(name, nullptr)) << name;
  EXPECT_FALSE(p.read_idle_ms().has_value());
  EXPECT_FALSE(p.is_screen_locked());
  EXPECT_EQ(p.read_cpu_load_ticks(), std::nullopt);
  EXPECT_EQ(p.frontmost_app_identity(), std::nullopt);
  EXPECT_EQ(p.power_source_is_battery(), TriState::unknown);
  EXPECT_FALSE(p.is_low_power_mode());
  EXPECT_EQ(p.online_display_summary(), kUnknownDisplays);
  EXPECT_FALSE(p.is_dark_appearance());
  EXPECT_FALSE(p.is_microphone_in_use());
  EXPECT_FALSE(p.is_audio_output_active());
  EXPECT_FALSE(p.is_camera_in_use());
  EXPECT_FALSE(p.fullscreen_window_present(ScreenFrame{0, 0, 1440, 900}));
  EXPECT_EQ(p.meeting_window_scan(), std::nullopt);
}

TEST(FakeProbes, AlternativeValueForms) {
  FakeProbes p;
  ASSERT_TRUE(p.set("cpuTicks", json::parse(R"({"user": 1, "system": 2, "idle": 3, "nice": 4})")));
  EXPECT_EQ(p.read_cpu_load_ticks(), (CpuTicks{1, 2, 3, 4}));
  ASSERT_TRUE(p.set("displays", 3));
  EXPECT_EQ(p.online_display_summary(), (DisplaySummary{3, TriState::unknown}));
  ASSERT_TRUE(p.set("displays", json::parse(R"({"count": 1, "builtinOnly": true})")));
  EXPECT_EQ(p.online_display_summary(), (DisplaySummary{1, TriState::yes}));
  // No display listed is the failed listing; more than 16 are cut to 16.
  ASSERT_TRUE(p.set("displays", 0));
  EXPECT_EQ(p.online_display_summary(), kUnknownDisplays);
  ASSERT_TRUE(p.set("displays", 40));
  EXPECT_EQ(p.online_display_summary(), (DisplaySummary{16, TriState::unknown}));
  ASSERT_TRUE(p.set("onBattery", false));
  EXPECT_EQ(p.power_source_is_battery(), TriState::no);
  ASSERT_TRUE(p.set("frontmostApp", ""));
  EXPECT_EQ(p.frontmost_app_identity(), "");
}

TEST(FakeProbes, WrongNamesAndShapesAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"idle", "5"},
      {"idleMs", "-1"},
      {"idleMs", "1.5"},
      {"idleMs", "\"5000\""},
      {"screenLocked", "1"},
      {"cpuTicks", "[1, 2, 3]"},
      {"cpuTicks", "[1, 2, 3, -4]"},
      {"cpuTicks", R"({"user": 1, "system": 2, "idle": 3, "steal": 4})"},
      {"frontmostApp", "7"},
      {"onBattery", "\"yes\""},
      {"displays", R"({"count": 2, "builtinOnly": "no"})"},
      {"displays", R"({"count": 2, "internal": true})"},
      {"displays", R"({"builtinOnly": true})"},
      {"meetingWindow", "\"true\""},
  };
  FakeProbes p;
  ASSERT_TRUE(p.apply(json::parse(R"({"idleMs": 7, "displays": 2, "cpuTicks": [1,1,1,1]})")));
  for (const Case& c : cases) {
    auto r = p.set(c.name, json::parse(c.value));
    ASSERT_FALSE(r.has_value()) << c.name << " " << c.value;
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_EQ(p.read_idle_ms(), 7);
  EXPECT_EQ(p.online_display_summary().count, 2);
  EXPECT_FALSE(p.is_screen_locked());

  // A batch with one bad member leaves every answer as it was.
  EXPECT_FALSE(p.apply(json::parse(R"({"idleMs": 9000, "dark": "yes"})")).has_value());
  EXPECT_EQ(p.read_idle_ms(), 7);
  EXPECT_FALSE(p.apply(json::parse("[1]")).has_value());
}

TEST(FakeProbes, CountsCallsByName) {
  FakeProbes p;
  EXPECT_EQ(p.calls("idleMs"), 0u);
  (void)p.read_idle_ms();
  (void)p.read_idle_ms();
  (void)p.meeting_window_scan();
  EXPECT_EQ(p.calls("idleMs"), 2u);
  EXPECT_EQ(p.calls("meetingWindow"), 1u);
  EXPECT_EQ(p.calls("cpuTicks"), 0u);
}

}  // namespace
}  // namespace tide
