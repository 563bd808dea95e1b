// The Linux probes against a real X server (the test runs under xvfb-run)
// and against a bare fixture root.
#include "platform/linux_probes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_dir.h"

extern char** environ;

namespace tide {
namespace {

using namespace std::chrono_literals;
using testing::FixtureDir;

// A child process that is stopped and reaped when the test ends.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), env.empty() ? environ : envp.data()) != 0)
      pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

int run(std::vector<std::string> argv) {
  Child child(std::move(argv));
  return child.started() ? child.wait() : -1;
}

bool eventually(const std::function<bool()>& condition) {
  for (auto until = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

LinuxProbeOptions bare_machine(const FixtureDir& dir) {
  LinuxProbeOptions o;
  o.root = dir.root().string();
  o.ownPid = static_cast<std::uint32_t>(::getpid());
  return o;
}

// ---- a real sound server -------------------------------------------------

class SoundServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string home = server_dir_.root().string();
    address_ = "unix:" + home + "/native";
    // A private server: no D-Bus, no X11, no saved state, anonymous clients.
    std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home,
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus",
                                    "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")};
    server_ = std::make_unique<Child>(
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                 "--log-target=stderr", "--log-level=0", "-L",
                                 "module-native-protocol-unix socket=" + home + "/native auth-anonymous=1", "-L",
                                 "module-null-sink sink_name=speaker", "-L", "module-null-source source_name=mic"},
        env);
    ASSERT_TRUE(server_->started()) << "pulseaudio is not installed";
    // The first failed connection holds off retries, so ask a fresh client each time.
    ASSERT_TRUE(eventually([&] { return PulseStreams(address_).streams().has_value(); }))
        << "the sound server did not come up";
  }

  // A pacat client of the test server; `device` is a sink or source name.
  std::unique_ptr<Child> pacat(const char* mode, const char* device, const char* file) {
    return std::make_unique<Child>(
        std::vector<std::string>{"pacat", mode, "--server=" + address_, std::string("--device=") + device, file});
  }

  LinuxProbes probes() {
    LinuxProbeOptions o = bare_machine(fixture_);
    o.soundServer = true;
    o.soundServerAddress = address_;
    return LinuxProbes(o);
  }

  FixtureDir server_dir_;
  FixtureDir fixture_;
  std::string address_;
  std::unique_ptr<Child> server_;
};

TEST_F(SoundServer, StreamsDecideMicrophoneAndOutputOverTheSoundCards) {
  // The cards claim both directions run; the server knows better.
  fixture_.write("/proc/asound/card0/pcm0p/sub0/status", "state: RUNNING\n");
  fixture_.write("/proc/asound/card0/pcm0c/sub0/status", "state: RUNNING\n");
  auto p = probes();
  EXPECT_FALSE(p.is_audio_output_active());
  EXPECT_FALSE(p.is_microphone_in_use());

  auto player = pacat("--playback", "speaker", "/dev/zero");
  EXPECT_TRUE(eventually([&] { return p.is_audio_output_active(); }));
  EXPECT_FALSE(p.is_microphone_in_use());

  // Recording what the speaker plays is not a microphone in use.
  auto loopback = pacat("--record", "speaker.monitor", "/dev/null");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(p.is_microphone_in_use());

  auto recorder = pacat("--record", "mic", "/dev/null");
  EXPECT_TRUE(eventually([&] { return p.is_microphone_in_use(); }));

  player.reset();
  recorder.reset();
  EXPECT_TRUE(eventually([&] { return !p.is_audio_output_active() && !p.is_microphone_in_use(); }));

  // Without the server the sound cards answer again.
  loopback.reset();
  server_.reset();
  EXPECT_TRUE(eventually([&] { return p.is_microphone_in_use() && p.is_audio_output_active(); }));
}

TEST(SoundServerAbsent, FallsBackToTheSoundCardsAtOnce) {
  FixtureDir dir;
  dir.write("/proc/asound/card0/pcm0c/sub0/status", "state: RUNNING\n");
  LinuxProbeOptions o = bare_machine(dir);
  o.soundServer = true;
  o.soundServerAddress = "unix:" + dir.root().string() + "/no-server";
  LinuxProbes probes(o);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(probes.is_microphone_in_use());
  EXPECT_FALSE(probes.is_audio_output_active());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST(LinuxProbes, ABareMachineGivesEveryFailureAnswer) {
  FixtureDir dir;
  for (std::optional<std::string> display : {std::optional<std::string>{}, std::optional<std::string>(":4999")}) {
    LinuxProbeOptions o = bare_machine(dir);
    o.x11Display = display;
    LinuxProbes probes(o);
    auto idle = probes.read_idle_ms();
    ASSERT_FALSE(idle.has_value()) << "no idle source must not read as active";
    EXPECT_FALSE(idle.error().empty());
    EXPECT_FALSE(probes.is_screen_locked());
    EXPECT_EQ(probes.read_cpu_load_ticks(), std::nullopt);
    EXPECT_EQ(probes.frontmost_app_identity(), std::nullopt);
    EXPECT_EQ(probes.power_source_is_battery(), TriState::unknown);
    EXPECT_FALSE(probes.is_low_power_mode());
    EXPECT_EQ(probes.online_display_summary(), kUnknownDisplays);
    EXPECT_FALSE(probes.is_dark_appearance());
    EXPECT_FALSE(probes.is_microphone_in_use());
    EXPECT_FALSE(probes.is_audio_output_active());
    EXPECT_FALSE(probes.is_camera_in_use());
    EXPECT_FALSE(probes.fullscreen_window_present(ScreenFrame{0, 0, 1440, 900}));
    EXPECT_EQ(probes.meeting_window_scan(), std::nullopt);
  }
}

TEST(LinuxProbes, FileProbesReadBelowTheRoot) {
  FixtureDir dir;
  dir.write("/proc/stat", "cpu 10 1 5 100 4 0 0 0\n");
  dir.write("/sys/class/power_supply/BAT1/type", "Battery\n");
  dir.write("/sys/class/power_supply/BAT1/status", "Discharging\n");
  dir.write("/sys/class/drm/card1-eDP-1/status", "connected\n");
  dir.write("/proc/asound/card0/pcm0c/sub0/status", "state: RUNNING\n");
  dir.link("/proc/999/fd/20", "/dev/video0");
  dir.write("/dev/video0", "");
  dir.write("/home/u/.config/gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Arc-Dark\n");
  LinuxProbeOptions o = bare_machine(dir);
  o.configHome = "/home/u/.config";
  LinuxProbes probes(o);
  EXPECT_EQ(probes.read_cpu_load_ticks(), (CpuTicks{10, 5, 104, 1}));
  EXPECT_EQ(probes.power_source_is_battery(), TriState::yes);
  EXPECT_EQ(probes.online_display_summary(), (DisplaySummary{1, TriState::yes}));
  EXPECT_TRUE(probes.is_microphone_in_use());
  EXPECT_FALSE(probes.is_audio_output_active());
  EXPECT_TRUE(probes.is_camera_in_use());
  EXPECT_TRUE(probes.is_dark_appearance());

  // $GTK_THEME is asked before the settings file.
  o.gtkTheme = "Adwaita";
  EXPECT_FALSE(LinuxProbes(o).is_dark_appearance());
}

// ---- under the X server ---------------------------------------------------

class XServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (ctest runs this under xvfb-run)";
    display_ = display;
  }
  LinuxProbes probes(std::uint32_t ownPid = static_cast<std::uint32_t>(::getpid())) {
    LinuxProbeOptions o = bare_machine(dir_);
    o.x11Display = display_;
    o.ownPid = ownPid;
    return LinuxProbes(o);
  }

  std::string display_;
  FixtureDir dir_;
};

TEST_F(XServer, IdleTimeGrowsAndResetsAfterInput) {
  auto p = probes();
  // Input from another client of the same server (a test run sharing the
  // display) would reset the count too; one quiet round of three is enough.
  std::expected<std::int64_t, std::string> first = std::unexpected(std::string("not read"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(10 + round), "10"}), 0);
    std::this_thread::sleep_for(1200ms);
    first = p.read_idle_ms();
    ASSERT_TRUE(first.has_value()) << first.error();
    if (*first >= 1000) break;
  }
  EXPECT_GE(*first, 1000);
  std::this_thread::sleep_for(300ms);
  auto second = p.read_idle_ms();
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(*second, *first + 250);

  const auto inputSent = std::chrono::steady_clock::now();
  ASSERT_EQ(run({"xdotool", "mousemove", "300", "200"}), 0);
  auto after = p.read_idle_ms();
  const auto sinceInput =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inputSent).count();
  ASSERT_TRUE(after.has_value());
  EXPECT_LE(*after, sinceInput + 50) << "idle time counts from the synthetic input";
  EXPECT_LT(*after, *second);
}

// Windows made by this test and managed by a real window manager.
class Windows {
 public:
  explicit Windows(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
  }
  ~Windows() { xcb_disconnect(conn_); }
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn_, cookie, nullptr);
    xcb_atom_t a = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return a;
  }
  bool wm_running() {
    auto cookie = xcb_get_property(conn_, 0, root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_, cookie, nullptr);
    bool running = reply && xcb_get_property_value_length(reply) == 4;
    std::free(reply);
    return running;
  }
  // Maps a window of the given WM_CLASS with initial EWMH states and pid.
  xcb_window_t open(std::string_view instance, std::string_view cls, std::vector<const char*> states,
                    std::uint32_t pid) {
    xcb_window_t w = xcb_generate_id(conn_);
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, root_, 100, 100, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    std::string wmClass = std::string(instance) + '\0' + std::string(cls) + '\0';
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
    std::vector<xcb_atom_t> atoms;
    for (const char* s : states) atoms.push_back(atom(s));
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(conn_, w);
    xcb_flush(conn_);
    return w;
  }
  void close(xcb_window_t w) {
    xcb_destroy_window(conn_, w);
    xcb_flush(conn_);
  }
  // True once the window manager lists the window as one of its clients.
  bool managed(xcb_window_t w) {
    auto cookie = xcb_get_property(conn_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_, cookie, nullptr);
    bool found = false;
    if (reply && reply->format == 32) {
      const auto* ids = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      int n = xcb_get_property_value_length(reply) / 4;
      found = std::find(ids, ids + n, w) != ids + n;
    }
    std::free(reply);
    return found;
  }
  // The window manager announces itself before it takes over mapping; a
  // window mapped in between stays unmanaged for good. A throw-away window
  // that does get managed shows the take-over is done.
  bool wait_until_managing() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      xcb_window_t w = open("sentinel", "sentinel", {}, 1);
      bool ok = false;
      for (int i = 0; i < 20 && !ok; ++i) {
        std::this_thread::sleep_for(50ms);
        ok = managed(w);
      }
      close(w);
      if (ok) return true;
    }
    return false;
  }

 private:
  xcb_connection_t* conn_;
  xcb_window_t root_ = XCB_NONE;
};

TEST_F(XServer, WindowManagerPropertiesGiveFrontAppFullScreenAndMeeting) {
  Windows windows(display_);
  // Before any window manager runs, the window list cannot be read.
  ASSERT_FALSE(windows.wm_running()) << "another window manager owns this display";
  EXPECT_EQ(probes().meeting_window_scan(), std::nullopt);
  EXPECT_EQ(probes().frontmost_app_identity(), std::nullopt);

  Child wm({"openbox", "--sm-disable"});
  ASSERT_TRUE(wm.started());
  ASSERT_TRUE(eventually([&] { return windows.wm_running(); })) << "openbox did not start";
  ASSERT_TRUE(windows.wait_until_managing()) << "openbox never managed a window";
  auto p = probes();
  ASSERT_TRUE(eventually([&] { return p.meeting_window_scan() == false; })) << "empty list readable";

  const std::uint32_t playerPid = 31337;
  windows.open("zoom", "zoom", {"_NET_WM_STATE_ABOVE"}, 31336);
  windows.open("mpv", "mpv", {"_NET_WM_STATE_FULLSCREEN"}, playerPid);

  EXPECT_TRUE(eventually([&] { return p.frontmost_app_identity() == std::optional<std::string>("mpv"); }))
      << p.frontmost_app_identity().value_or("(none)");
  // xvfb-run's screen is set by the test command: 1280 x 1024.
  EXPECT_TRUE(eventually([&] { return p.fullscreen_window_present(ScreenFrame{0, 0, 1280, 1024}); }));
  EXPECT_FALSE(p.fullscreen_window_present(ScreenFrame{1280, 0, 1280, 1024}));
  EXPECT_FALSE(probes(playerPid).fullscreen_window_present(ScreenFrame{0, 0, 1280, 1024}))
      << "our own full-screen window does not count";
  // The zoom window floats above the others: call controls on screen.
  EXPECT_TRUE(eventually([&] { return p.meeting_window_scan() == true; }));
}

}  // namespace
}  // namespace tide
