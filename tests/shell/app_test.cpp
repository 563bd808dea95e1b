// The real program as a child process on the virtual display, with its own home.
#include "host/host.h"
#include "shell/autostart.h"
#include "support.h"
#include "x11_probe.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace tide::test {
namespace {

using namespace std::chrono_literals;

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One started program with its own HOME and XDG folders.
class AppProcess {
 public:
  AppProcess(const std::filesystem::path& home, std::map<std::string, std::string> extraEnv = {})
      : home_(home), extra_(std::move(extraEnv)) {}
  ~AppProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }

  // `login`: started as the autostart entry starts it (the tray only once onboarded).
  // `errFd`: standard error goes there instead of the log.
  pid_t start(const std::string& logName = "app.log", bool login = false, int errFd = -1) {
    std::filesystem::create_directories(home_ / "run");
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      const auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["HOME"] = home_.string();
    env["XDG_DATA_HOME"] = (home_ / "data").string();
    env["XDG_CONFIG_HOME"] = (home_ / "config").string();
    env["XDG_CACHE_HOME"] = (home_ / "cache").string();
    env["XDG_RUNTIME_DIR"] = (home_ / "run").string();
    env["TIDE_WELL_TELEMETRY"] = "off";
    for (const auto& [k, v] : extra_) env[k] = v;
    std::vector<std::string> flat;
    for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : flat) envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = (home_ / logName).string();
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (errFd >= 0)
      posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    else
      posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    char bin[] = TIDE_WELL_BIN;
    std::string loginArg = kLoginStartArg;
    char* argv[] = {bin, login ? loginArg.data() : nullptr, nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, bin, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    pid_ = pid;
    exited_ = false;
    return pid;
  }

  // The exit status, or nullopt while it still runs after the limit.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    std::optional<int> code;
    wait_until(
        [&] {
          int st = 0;
          const pid_t r = ::waitpid(pid_, &st, WNOHANG);
          if (r == pid_) {
            exited_ = true;
            code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return true;
          }
          return false;
        },
        limit);
    return code;
  }
  bool running() {
    if (exited_) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      exited_ = true;
      return false;
    }
    return true;
  }
  pid_t pid() const { return pid_; }
  std::string log(const std::string& name = "app.log") const { return slurp(home_ / name); }

 private:
  std::filesystem::path home_;
  std::map<std::string, std::string> extra_;
  pid_t pid_ = -1;
  bool exited_ = true;
};

std::optional<XWindowInfo> main_window(pid_t pid) { return x_find_window("TideMark", pid); }

bool main_mapped(pid_t pid) {
  auto w = main_window(pid);
  return w && w->mapped;
}

constexpr const char* kTrayMenuPath = "/org/ayatana/NotificationItem/main_tray/Menu";

struct TrayMenuItem {
  gint32 id = 0;
  std::string label;  // "-" for a separator
  bool visible = true;
};

// The tray menu's top-level items, read from the indicator's exported menu
// (empty until it is exported).
std::vector<TrayMenuItem> tray_menu_items() {
  std::vector<TrayMenuItem> out;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return out;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "app.tidemark.TideWell", kTrayMenuPath, "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return out;
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* item = g_variant_get_variant(boxed);
    TrayMenuItem entry;
    GVariant* props = nullptr;
    g_variant_get(item, "(i@a{sv}@av)", &entry.id, &props, nullptr);
    const char* label = nullptr;
    const char* type = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    g_variant_lookup(props, "type", "&s", &type);
    gboolean visible = TRUE;
    g_variant_lookup(props, "visible", "b", &visible);
    entry.label = type && std::string(type) == "separator" ? "-" : (label ? label : "");
    entry.visible = visible;
    out.push_back(std::move(entry));
    g_variant_unref(props);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return out;
}

// The visible items' labels.
std::vector<std::string> tray_menu_labels() {
  std::vector<std::string> out;
  for (const auto& item : tray_menu_items())
    if (item.visible) out.push_back(item.label);
  return out;
}

// Clicks the tray menu's item with that label, as the desktop's tray host does.
bool tray_click(const std::string& wanted) {
  std::optional<gint32> id;
  for (const auto& item : tray_menu_items())
    if (item.label == wanted) id = item.id;
  if (!id) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* r =
      g_dbus_connection_call_sync(bus, "app.tidemark.TideWell", kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", *id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!r) return false;
  g_variant_unref(r);
  return true;
}

// One string property of the indicator (its status title is "XAyatanaLabel").
std::optional<std::string> tray_property(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(bus, "app.tidemark.TideWell", "/org/ayatana/NotificationItem/main_tray",
                                                "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return out;
}

int64_t wall_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A saved document from a first start of the real program in this home.
nlohmann::json first_start_document(const std::filesystem::path& home) {
  AppProcess fresh(home);
  if (fresh.start() <= 0) return {};
  const auto file = home / "data" / "app.tidemark.TideWell" / "tide-well.json";
  wait_until([&] { return std::filesystem::exists(file) && main_mapped(fresh.pid()); }, 60s);
  ::kill(fresh.pid(), SIGTERM);
  fresh.wait_exit(30s);
  return nlohmann::json::parse(slurp(file), nullptr, false);
}

// A home whose document a first start saved, with the onboarding done: its
// data file (empty when the first start saved none).
std::filesystem::path onboarded_data_file(const std::filesystem::path& home) {
  const auto file = home / "data" / "app.tidemark.TideWell" / "tide-well.json";
  auto doc = first_start_document(home);
  if (!doc.is_object()) return {};
  doc["onboardingDone"] = true;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << doc.dump(2);
  return file;
}

TEST(App, StartsOnceShowsTheMainWindowAndStaysInTheTray) {
  const auto home = test_home() / "app-main";
  AppProcess app(home);
  ASSERT_GT(app.start(), 0);
  ASSERT_TRUE(wait_until([&] { return main_mapped(app.pid()); }, 60s)) << app.log();
  auto w = *main_window(app.pid());
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(home / "data" / "app.tidemark.TideWell" / "tide-well.json"); }, 10s));
  // The data folder is private and holds no web storage: that has a private folder of its own.
  const auto perms = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions(); };
  EXPECT_EQ(perms(home / "data" / "app.tidemark.TideWell"), std::filesystem::perms::owner_all);
  EXPECT_FALSE(std::filesystem::exists(home / "data" / "app.tidemark.TideWell" / "webkit"));
  EXPECT_EQ(perms(home / "data" / "app.tidemark.TideWell.webkit"), std::filesystem::perms::owner_all);
  EXPECT_EQ(perms(home / "cache" / "app.tidemark.TideWell" / "webkit"), std::filesystem::perms::owner_all);
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.minWidth, 960);
  EXPECT_EQ(w.minHeight, 640);

  // The tray's menu as the desktop reads it.
  std::vector<std::string> labels;
  wait_until([&] { return !(labels = tray_menu_labels()).empty(); }, 30s);
  EXPECT_EQ(labels, (std::vector<std::string>{"💧 刚喝了一杯水（250 mL）", "👀 开始远眺 20 秒", "🌿 起来活动一下",
                                              "🛋️ 进暖屋歇 5 分钟", "-", "🧾 打印今日收工小票", "🗓️ 打印本周小票",
                                              "🏡 打开小家", "-", "🔕 勿扰 1 小时", "🔕 勿扰 2 小时", "🌙 今天不再提醒",
                                              "⏸️ 让duz歇一会儿", "-", "退出"}));

  // The launcher through which a relaunch brings the window back.
  const std::string launcher = slurp(home / "data" / "applications" / "app.tidemark.TideWell.desktop");
  EXPECT_NE(launcher.find("Exec=\"" + std::filesystem::canonical(TIDE_WELL_BIN).string() + "\"\n"), std::string::npos)
      << launcher;

  // Closing the main window hides it; the program keeps running.
  ASSERT_TRUE(x_request_close(w.id));
  ASSERT_TRUE(wait_until([&] { return !main_mapped(app.pid()); }, 30s));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(app.running());
  ASSERT_TRUE(main_window(app.pid()).has_value());  // hidden, not destroyed

  // A second launch hands over and ends; the first shows its main window again.
  AppProcess second(home);
  // How fast the hand-over is belongs to the benchmarks; here it only has to end.
  ASSERT_GT(second.start("second.log"), 0);
  EXPECT_EQ(second.wait_exit(30s), 0) << second.log("second.log");
  EXPECT_TRUE(wait_until([&] { return main_mapped(app.pid()); }, 60s));
  EXPECT_FALSE(x_find_window("TideMark", second.pid()).has_value());

  // SIGTERM ends it cleanly.
  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait_exit(30s), 0) << app.log();
}

TEST(App, TheTrayFollowsTheStoredDocument) {
  const auto home = test_home() / "app-tray";
  const auto file = home / "data" / "app.tidemark.TideWell" / "tide-well.json";
  auto doc = first_start_document(home);
  ASSERT_TRUE(doc.is_object());
  doc["onboardingDone"] = true;
  doc["settings"]["care"]["water"]["cupMl"] = 300;
  doc["settings"]["guideSeconds"] = 30;
  doc["settings"]["work"]["mode"] = "manual";
  doc["runtime"]["paused"] = true;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << doc.dump(2);
  // A data folder left open by an earlier version is tightened at start.
  std::filesystem::permissions(file.parent_path(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);

  AppProcess app(home);
  ASSERT_GT(app.start("app.log", /*login=*/true), 0);
  std::vector<std::string> labels;
  ASSERT_TRUE(wait_until([&] { return !(labels = tray_menu_labels()).empty(); }, 60s)) << app.log();
  EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(labels, (std::vector<std::string>{"💡 开始本次工作/专注", "-", "💧 刚喝了一杯水（300 mL）",
                                              "👀 开始远眺 30 秒", "🌿 起来活动一下", "🛋️ 进暖屋歇 5 分钟", "-",
                                              "🧾 打印今日收工小票", "🗓️ 打印本周小票", "🏡 打开小家", "-",
                                              "☀️ 恢复关怀提醒（当前已暂停）", "-", "退出"}));
  EXPECT_EQ(tray_property("XAyatanaLabel"), "🦦 歇着");
  EXPECT_EQ(tray_property("Title"), "TideMark · 🦦 歇着");
  // With onboarding done no window is shown at a login start.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(main_mapped(app.pid()));
  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait_exit(30s), 0) << app.log();
}

TEST(App, TrayItemsReachTheHostAndQuitSaves) {
  const auto home = test_home() / "app-tray-click";
  const auto file = onboarded_data_file(home);
  ASSERT_FALSE(file.empty());

  AppProcess app(home);
  ASSERT_GT(app.start(), 0);
  ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 60s)) << app.log();
  ASSERT_TRUE(tray_click("💧 刚喝了一杯水（250 mL）"));
  auto events = [&] {
    auto j = nlohmann::json::parse(slurp(file), nullptr, false);
    return j.is_object() ? j["events"] : nlohmann::json::array();
  };
  ASSERT_TRUE(wait_until([&] { return events().size() == 1; }, 30s)) << app.log();
  EXPECT_EQ(events()[0]["types"], nlohmann::json::array({"water"}));
  EXPECT_EQ(events()[0]["amountMl"], 250);
  ASSERT_TRUE(tray_click("退出"));
  EXPECT_EQ(app.wait_exit(30s), 0) << app.log();
}

TEST(App, TerminationSavesWhatIsUnsaved) {
  const auto home = test_home() / "app-term";
  const auto file = home / "data" / "app.tidemark.TideWell" / "tide-well.json";
  auto doc = first_start_document(home);
  ASSERT_TRUE(doc.is_object());
  // A meter left stale by an old version: the start repairs it in memory, and the next
  // save takes the repair along.
  const int64_t now = wall_now_ms();
  doc["onboardingDone"] = true;
  auto& water = doc["care"]["items"]["water"];
  water["enabled"] = true;
  water["intervalMin"] = 60;
  water["elapsedMs"] = 3480000;
  water["lastConfirmedAt"] = now - 5 * 3600000;
  doc["care"]["repairedElapsed"] = false;
  const std::string text = doc.dump(2);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

  AppProcess app(home);
  ASSERT_GT(app.start(), 0);
  ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 60s)) << app.log();
  // The tick saves changes every few seconds; while it has not, only the termination can.
  const bool unsavedAtTerm = slurp(file) == text;
  ::kill(app.pid(), SIGTERM);
  ASSERT_EQ(app.wait_exit(30s), 0) << app.log();
  const auto saved = nlohmann::json::parse(slurp(file));
  EXPECT_EQ(saved["care"]["repairedElapsed"], true) << "unsaved at termination: " << unsavedAtTerm;
  EXPECT_GE(saved["care"]["items"]["water"]["elapsedMs"].get<int64_t>(), 5 * 3600000);
}

// A script for the main window's page (loaded with the developer flag; its
// console lines reach the program's output): once the bridge is there, the
// page asks for each command in turn without waiting for its answer, says
// "tide-test <command>" after each ask and "tide-test answered <command>:
// <ok, or the error>" when its answer comes.
std::string page_script(const std::vector<std::pair<std::string, std::string>>& calls) {
  std::string asks;
  for (const auto& [command, args] : calls)
    asks += "    ipc.invoke('" + command + "', " + args + ").then(() => 'ok', (e) => String(e)).then((a) => console.log('tide-test answered " +
            command + ": ' + a));\n    console.log('tide-test " + command + "');\n";
  return R"(
(function () {
  if (window.top !== window || location.hash !== '#main') return;
  const ask = () => {
    const ipc = window.__TIDE_IPC__;
    if (!ipc) return setTimeout(ask, 50);
)" + asks + R"(  };
  ask();
})();
)";
}

// Runs a program to its end; its exit code.
int run_tool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The program's file dialog of that title, once it is on screen.
std::optional<XWindowInfo> file_dialog(AppProcess& app, const std::string& title) {
  std::optional<XWindowInfo> w;
  wait_until([&] { return (w = x_find_window(title, app.pid())) && w->mapped; }, 60s);
  return w && w->mapped ? w : std::nullopt;
}

// The hidden temporary files of an export to `file`, beside it.
std::vector<std::filesystem::path> export_leftovers(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> out;
  const std::string prefix = "." + file.filename().string() + ".";
  for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  return out;
}

// Fills the pipe behind `fd` through a description of its own, so that the
// program's end stays a blocking one: its next write to it waits for good.
void fill_pipe(int fd) {
  const int own = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(own, 0);
  const std::string chunk(4096, 'x');
  while (::write(own, chunk.data(), chunk.size()) > 0) {
  }
  ::close(own);
}

constexpr const char* kUnfinishedSave = "[tide] 退出前保存没有在限定的时间内完成，最近的修改可能没有写入";

// However the program is asked to end, and whatever it is doing then (a save
// on a disk whose every sync stalls for 30 s, an export on a slow USB stick,
// a file dialog open), it ends within the quit's one bound counted from the
// ask, and the data file is whole (the old one or the new one). The sentence
// of an unfinished save is said when, and only when, the save was stuck.
TEST(App, AStalledDiskDoesNotKeepTheProgramFromEnding) {
  using Clock = std::chrono::steady_clock;
  struct Home {
    std::filesystem::path home, file, stall, errStall;
    int errPipe = -1;  // the writing end of standard error, when it is a pipe nobody reads
  };
  struct Case {
    const char* name = "";
    bool stallFromStart = false;
    bool login = false;
    std::string script = {};  // the main window's page script, when it runs one
    bool errPipe = false;
    // Standard error a log file whose writes wait while the disk is stalled
    // (a home on a share gone away), whatever the descriptor's flags say.
    bool errHeld = false;
    // The same, but standard error held by a flag of its own (`Home::errStall`,
    // for good while it stands) that the case's `ask` makes once the disk's
    // writes it wants in flight are stalled.
    bool errHeldOnCue = false;
    // Brings the program to where it is asked to end, asks, and answers when it asked.
    std::function<std::optional<Clock::time_point>(AppProcess&, const Home&)> ask = {};
    // Whether the save was stuck (none: standard error is not seen).
    std::optional<bool> unfinished = true;
    // The quit's bound and what it waits for; an end within the bound alone
    // (the watch ends the program a moment past it) shows a quit not held.
    std::chrono::seconds within = kExitSaveLimit + 6s;
    std::function<void(AppProcess&, const Home&)> check = {};
    // A file dialog's quarks make GLib let go of the first block of its
    // table, made in its initialiser: in a sanitized build the leak check
    // names that place (lsan.supp) only from whole stacks.
    bool wholeStacks = false;
  };
  const auto term = [](AppProcess& app) {
    ::kill(app.pid(), SIGTERM);
    return std::optional(Clock::now());
  };
  // The main window's page comes up with the disk stalled as `stall` says
  // ("on": everything; a path: the files under it; none: nothing), runs its
  // script and says `line` (on standard error's own file, when it has one).
  const auto open_page = [](AppProcess& app, const Home& h, const char* line, std::optional<std::string> stall) {
    if (stall) std::ofstream(h.stall) << *stall;
    const bool clicked = tray_click("🏡 打开小家");
    EXPECT_TRUE(clicked);
    const bool said = clicked && wait_until(
                                     [&] {
                                       return (app.log() + slurp(h.home / "err.log")).find(line) != std::string::npos;
                                     },
                                     120s);
    EXPECT_TRUE(said) << line;
    return said;
  };
  const auto tap_in_stalled_save = [](AppProcess&, const Home& h) {
    std::ofstream(h.stall) << "on";
    return tray_click("💧 刚喝了一杯水（250 mL）") &&
           wait_until([&] { return std::filesystem::exists(h.file.parent_path() / "tide-well.tmp"); }, 30s);
  };
  // The page's export, its save dialog answered with the suggested name in
  // the home folder, under way with only its own file's sync stalled.
  const auto export_in_stalled_sync = [&open_page](AppProcess& app, const Home& h) {
    if (!open_page(app, h, "tide-test export_data", (h.home / ".tidemark-backup.json.").string())) return false;
    const auto dialog = file_dialog(app, "导出备份");
    return dialog &&
           run_tool({"xdotool", "windowfocus", "--sync", std::to_string(dialog->id), "key", "Return"}) == 0 &&
           wait_until([&] { return !export_leftovers(h.home / "tidemark-backup.json").empty(); }, 30s);
  };
  // A file dialog open, nothing chosen: the quit closes it.
  const auto dialog_open = [&](const char* name, const char* command, const char* title, bool bySignal) {
    return Case{
        .name = name,
        .login = true,
        .script = page_script({{command, "{}"}}),
        .ask = [=, &open_page, &term](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
          if (!open_page(app, h, (std::string("tide-test ") + command).c_str(), std::nullopt)) return std::nullopt;
          if (!file_dialog(app, title)) return std::nullopt;
          if (bySignal) return term(app);
          const auto asked = Clock::now();
          if (!tray_click("退出")) return std::nullopt;
          return asked;
        },
        .unfinished = false,
        .within = kExitSaveLimit,
        .wholeStacks = true,
    };
  };
  const std::vector<Case> cases = {
      {.name = "SIGTERM while a tap's save is stalled",
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         if (!tap_in_stalled_save(app, h)) return std::nullopt;
         return term(app);
       }},
      // Its own sentence, and the watch's, would wait on the pipe for good.
      {.name = "SIGTERM while a tap's save is stalled and nobody reads standard error",
       .errPipe = true,
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         if (!tap_in_stalled_save(app, h)) return std::nullopt;
         fill_pipe(h.errPipe);
         return term(app);
       },
       .unfinished = std::nullopt},
      // Nothing is unsaved: the quit waits on no sync and says nothing of a save.
      {.name = "SIGTERM with the disk stalled from the start",
       .stallFromStart = true,
       .login = true,
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         const auto launchers = h.home / "data" / "applications";
         const bool writing = wait_until(
             [&] {
               std::error_code ec;
               return std::filesystem::exists(launchers, ec) && !std::filesystem::is_empty(launchers, ec);
             },
             60s);
         if (!writing) return std::nullopt;
         return term(app);
       },
       .unfinished = false,
       .within = kExitSaveLimit},
      // The page's commands run one after another: its quit goes ahead of them,
      // so on a busy machine it may find the delete-all not yet begun, with
      // nothing unsaved and nothing to say.
      {.name = "the page's quit right after its delete-all",
       .login = true,
       .script = page_script({{"delete_data", "{ scope: 'all' }"}, {"quit_app", "{}"}}),
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         if (!open_page(app, h, "tide-test quit_app", "on")) return std::nullopt;
         return Clock::now();
       },
       .unfinished = std::nullopt},
      {.name = "the tray's quit behind the page's delete-all",
       .login = true,
       .script = page_script({{"delete_data", "{ scope: 'all' }"}}),
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         if (!open_page(app, h, "tide-test delete_data", "on")) return std::nullopt;
         // The page only sent it: the quit comes once its save is caught in the
         // sync (after a meters save of the tick's, caught in two syncs, when
         // one came first).
         if (!wait_until([&] { return std::filesystem::exists(h.file.parent_path() / "tide-well.tmp"); }, 100s))
           return std::nullopt;
         const auto asked = Clock::now();
         if (!tray_click("退出")) return std::nullopt;
         return asked;
       }},
      // The save dialog answered with its suggested name in the home folder,
      // where only the export's own file stalls: the data file's save ends,
      // the export does not.
      {.name = "the tray's quit while an export's sync on a slow disk is stalled",
       .login = true,
       .script = page_script({{"export_data", "{}"}}),
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         if (!export_in_stalled_sync(app, h)) return std::nullopt;
         const auto asked = Clock::now();
         if (!tray_click("退出")) return std::nullopt;
         return asked;
       },
       .unfinished = false,
       .check =
           [](AppProcess& app, const Home& h) {
             EXPECT_TRUE(export_leftovers(h.home / "tidemark-backup.json").empty());
             EXPECT_FALSE(std::filesystem::exists(h.home / "tidemark-backup.json"));
             EXPECT_NE(app.log().find("[tide] 备份「tidemark-backup.json」没有在退出前导出完成，未写入，请重新导出"),
                       std::string::npos)
                 << app.log();
           }},
      // Standard error a log file that stopped taking writes: the quit's
      // lines wait for nobody, and the open file behind standard error (the
      // page processes and the parent share it) is never changed.
      {.name = "the tray's quit while a tap's save is stalled and standard error stopped taking writes",
       .errHeld = true,
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         if (!tap_in_stalled_save(app, h)) return std::nullopt;
         const auto asked = Clock::now();
         if (!tray_click("退出")) return std::nullopt;
         return asked;
       },
       .unfinished = std::nullopt,
       .within = kExitSaveLimit + 5s,
       .check =
           [](AppProcess&, const Home& h) {
             EXPECT_FALSE(std::filesystem::exists(h.stall.string() + ".nonblocking"));
           }},
      // The export's called-off line and the unfinished save's sentence both
      // meet a standard error that takes no writes: neither keeps the quit,
      // nor the other, waiting.
      {.name = "the tray's quit while an export and a tap's save are stalled and standard error stopped taking writes",
       .login = true,
       .script = page_script({{"export_data", "{}"}}),
       .errHeldOnCue = true,
       .ask = [&](AppProcess& app, const Home& h) -> std::optional<Clock::time_point> {
         if (!export_in_stalled_sync(app, h)) return std::nullopt;
         if (!tap_in_stalled_save(app, h)) return std::nullopt;
         std::ofstream(h.errStall) << "held";
         const auto asked = Clock::now();
         if (!tray_click("退出")) return std::nullopt;
         return asked;
       },
       .unfinished = std::nullopt,
       .within = kExitSaveLimit + 5s,
       .check =
           [](AppProcess&, const Home& h) {
             EXPECT_FALSE(std::filesystem::exists(h.home / "tidemark-backup.json"));
             EXPECT_FALSE(std::filesystem::exists(h.errStall.string() + ".nonblocking"));
           }},
      dialog_open("the tray's quit while the export's save dialog is open", "export_data", "导出备份", false),
      dialog_open("SIGTERM while the import's open dialog is open", "import_preview", "选择要导入的备份", true),
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home h;
    h.home = test_home() / ("app-stalled-" + std::to_string(round++));
    h.file = onboarded_data_file(h.home);
    ASSERT_FALSE(h.file.empty());
    h.stall = h.home / "stall";
    // The launcher the first start wrote is written again.
    std::filesystem::remove_all(h.home / "data" / "applications");
    if (c.stallFromStart) std::ofstream(h.stall) << "on";

    const char* asan = std::getenv("ASAN_OPTIONS");
    std::map<std::string, std::string> env = {{"LD_PRELOAD", TIDE_HOLD_SYNC_LIB},
                                              {"TIDE_TEST_HOLD_SYNC", h.stall.string()},
                                              // The stand-in comes before the sanitizer's runtime in a sanitized build.
                                              {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0" +
                                                                   (c.wholeStacks ? ":fast_unwind_on_malloc=0" : "")}};
    h.errStall = h.home / "stall-stderr";
    if (c.errHeld) env["TIDE_TEST_HOLD_STDERR"] = "1";
    if (c.errHeldOnCue) env["TIDE_TEST_HOLD_STDERR"] = h.errStall.string();
    if (!c.script.empty()) {
      const auto script = h.home / "page-script.js";
      std::ofstream(script) << c.script;
      env["TIDE_WELL_DEVTOOLS"] = "1";
      env["TIDE_WELL_PAGE_SCRIPT"] = script.string();
    }
    int errPipe[2] = {-1, -1};
    if (c.errPipe) {
      ASSERT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
      h.errPipe = errPipe[1];
    } else if (c.errHeld || c.errHeldOnCue) {
      errPipe[1] = ::open((h.home / "err.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      ASSERT_GE(errPipe[1], 0);
      h.errPipe = errPipe[1];
    }
    AppProcess app(h.home, env);
    ASSERT_GT(app.start("app.log", c.login, h.errPipe), 0);
    if (!c.stallFromStart) {
      ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 60s)) << app.log();
    }

    const auto asked = c.ask(app, h);
    ASSERT_TRUE(asked.has_value()) << app.log();
    ASSERT_EQ(app.wait_exit(c.within), 0) << app.log();
    EXPECT_LT(Clock::now() - *asked, c.within);
    if (c.unfinished) {
      EXPECT_EQ(app.log().find(kUnfinishedSave) != std::string::npos, *c.unfinished) << app.log();
    }
    EXPECT_TRUE(nlohmann::json::parse(slurp(h.file), nullptr, false).is_object());
    if (c.check) c.check(app, h);
    for (int fd : errPipe)
      if (fd >= 0) ::close(fd);
  }
}

// A disk whose every sync stalls from the start, and odd objects at names the
// start writes: the files every start writes for the desktop (the menu's
// launcher, its icon, an earlier version's autostart entry) are written off
// the main loop and never synced, so they come at once; nothing at those
// names is opened (a FIFO or a link to /dev/zero there held the start); the
// tray comes up, and SIGTERM ends the program within the save's bound.
TEST(App, AStalledDiskOrOddObjectsAtStartHoldNeitherTheDesktopFilesNorTheEnd) {
  const auto home = test_home() / "app-stalled-start";
  const auto file = onboarded_data_file(home);
  ASSERT_FALSE(file.empty());
  const auto entry = home / "config" / "autostart" / "app.tidemark.TideWell.desktop";
  const auto launcher = home / "data" / "applications" / "app.tidemark.TideWell.desktop";
  const auto icon = home / "data" / "icons" / "hicolor" / "64x64" / "apps" / "app.tidemark.TideWell.png";
  std::filesystem::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/tide-well\"\n";
  const auto trayIcon = home / "run" / "app.tidemark.TideWell" / "icons" / "tide-well-tray-symbolic.png";
  const auto probe = file.parent_path() / ".tide-well-write-probe";
  for (const auto& at : {icon, trayIcon}) {
    std::filesystem::create_directories(at.parent_path());
    std::filesystem::remove(at);  // as the first start wrote it
  }
  std::filesystem::create_symlink("/dev/zero", icon);
  ASSERT_EQ(::mkfifo(trayIcon.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(probe.c_str(), 0600), 0);

  const auto stall = home / "stall";
  std::ofstream(stall) << "on";
  const char* asan = std::getenv("ASAN_OPTIONS");
  AppProcess app(home, {{"LD_PRELOAD", TIDE_HOLD_SYNC_LIB},
                        {"TIDE_TEST_HOLD_SYNC", stall.string()},
                        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
  ASSERT_GT(app.start("app.log", /*login=*/true), 0);
  ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 60s)) << app.log();
  // They are written once the tray is up; a synced file would take 30 s.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_until(
      [&] {
        return slurp(entry).find("Exec=\"/usr/bin/tide-well\" --autostart\n") != std::string::npos &&
               std::filesystem::exists(launcher) && std::filesystem::exists(icon);
      },
      60s))
      << app.log();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
  for (const auto& made : {icon, trayIcon})
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(made))) << made;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(probe)));

  const auto term = std::chrono::steady_clock::now();
  ::kill(app.pid(), SIGTERM);
  ASSERT_EQ(app.wait_exit(kExitSaveLimit + 5s), 0) << app.log();
  EXPECT_LT(std::chrono::steady_clock::now() - term, kExitSaveLimit + 5s);
}

// The preload's environment for a program whose disk a test slows or stalls.
std::map<std::string, std::string> held_disk(const std::filesystem::path& flag) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"LD_PRELOAD", TIDE_HOLD_SYNC_LIB},
          {"TIDE_TEST_HOLD_SYNC", flag.string()},
          // The stand-in comes before the sanitizer's runtime in a sanitized build.
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}};
}

// The same with the main page running `commands` in turn once it is opened.
std::map<std::string, std::string> held_disk_with_page(const std::filesystem::path& home,
                                                       const std::filesystem::path& flag,
                                                       const std::vector<std::pair<std::string, std::string>>& commands) {
  const auto script = home / "page-script.js";
  std::ofstream(script) << page_script(commands);
  auto env = held_disk(flag);
  env["TIDE_WELL_DEVTOOLS"] = "1";
  env["TIDE_WELL_PAGE_SCRIPT"] = script.string();
  return env;
}

// Opens the main window, whose page script ends in get_snapshot, and gives
// how long that snapshot took to be answered once asked (nothing within
// `within`).
std::optional<std::chrono::steady_clock::duration> snapshot_answer_time(AppProcess& app,
                                                                        std::chrono::seconds within) {
  EXPECT_TRUE(tray_click("🏡 打开小家"));
  if (!wait_until([&] { return app.log().find("tide-test get_snapshot") != std::string::npos; }, 120s)) {
    ADD_FAILURE() << "the page never asked for its snapshot\n" << app.log();
    return std::nullopt;
  }
  const auto asked = std::chrono::steady_clock::now();
  if (!wait_until([&] { return app.log().find("tide-test answered get_snapshot: ok") != std::string::npos; },
                  within)) {
    ADD_FAILURE() << "the snapshot was not answered\n" << app.log();
    return std::nullopt;
  }
  return std::chrono::steady_clock::now() - asked;
}

// After a failed save, the disk back but every sync stalled: the page's next
// change waits a few seconds for the writer's new try at most, is refused as
// still saving, and the command after it is answered (it waited behind the
// change on the one lane the page's commands share).
TEST(App, AChangeWaitingForAStalledSaveHoldsThePagesOtherCommandsSecondsAtMost) {
  const auto home = test_home() / "app-stalled-retry";
  const auto file = onboarded_data_file(home);
  ASSERT_FALSE(file.empty());
  const auto stall = home / "stall";
  AppProcess app(home,
                 held_disk_with_page(home, stall, {{"confirm_care", "{ types: ['movement'] }"}, {"get_snapshot", "{}"}}));
  ASSERT_GT(app.start("app.log", /*login=*/true), 0);
  ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 60s)) << app.log();

  // A tap answered, its save failing: a folder where the temporary file goes.
  const auto tmp = file.parent_path() / "tide-well.tmp";
  std::filesystem::create_directory(tmp);
  ASSERT_TRUE(tray_click("💧 刚喝了一杯水（250 mL）"));
  ASSERT_TRUE(wait_until([&] { return app.log().find("[tide] background save failed") != std::string::npos; }, 30s))
      << app.log();
  // The folder goes; the writer's next try stalls in its sync.
  std::filesystem::remove(tmp);
  std::ofstream(stall) << "on";

  const auto answered = snapshot_answer_time(app, 20s);
  ASSERT_TRUE(answered);
  EXPECT_LT(*answered, 10s);
  EXPECT_NE(app.log().find("tide-test answered confirm_care: 保存失败，未写入：保存没有在限定的时间内完成"),
            std::string::npos)
      << app.log();
}

// Every sync stalled: a deletion and a diary note, each answered after its
// save, are refused as still saving a few seconds after the ask, and the
// page's next command on the one lane they share is answered; neither
// reaches the data file.
TEST(App, DeliberateChangesOnAStalledDiskHoldThePagesOtherCommandsSecondsAtMost) {
  const auto home = test_home() / "app-stalled-deliberate";
  const auto file = onboarded_data_file(home);
  ASSERT_FALSE(file.empty());
  const auto stall = home / "stall";
  AppProcess app(home, held_disk_with_page(home, stall,
                                           {{"delete_data", "{ scope: 'all' }"},
                                            {"reflection_save", "{ date: '2025-03-04', text: '今天喝够了水', mood: 'good' }"},
                                            {"get_snapshot", "{}"}}));
  ASSERT_GT(app.start("app.log", /*login=*/true), 0);
  ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 60s)) << app.log();

  std::ofstream(stall) << "on";
  const auto answered = snapshot_answer_time(app, 40s);
  ASSERT_TRUE(answered);
  // Two changes' bounds, one after the other, and the page's own time.
  EXPECT_LT(*answered, 2 * 4s + 5s);
  for (const char* command : {"delete_data", "reflection_save"})
    EXPECT_NE(app.log().find(std::string("tide-test answered ") + command +
                             ": 保存失败，未写入：保存没有在限定的时间内完成"),
              std::string::npos)
        << command << "\n"
        << app.log();

  std::filesystem::remove(stall);
  ASSERT_TRUE(tray_click("退出"));
  ASSERT_EQ(app.wait_exit(60s), 0) << app.log();
  const auto doc = nlohmann::json::parse(slurp(file), nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["onboardingDone"], true);
  EXPECT_TRUE(!doc.contains("reflections") || doc["reflections"].empty()) << doc["reflections"].dump();
}

// The number of times `needle` stands in the file (a long history's file is
// hundreds of megabytes: it is not parsed).
std::size_t count_in_file(const std::filesystem::path& file, std::string_view needle) {
  const std::string text = slurp(file);
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// A long history (250,000 events, a file of some 265 MB) on a slow disk whose
// bytes still move: the quit's save of a tap answered just before SIGTERM
// takes longer than the quit's bound for a stalled save, and is let finish.
TEST(App, ALongHistorysSaveStillMovingAtTheQuitIsLetFinish) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers make writing years of records several times slower than the
  // program people run, past the bound a moving save is given: the figure this
  // checks is the optimised program's.
  GTEST_SKIP() << "a long history's save is timed in the optimised build";
#endif
  const auto home = test_home() / "app-long-quit";
  const auto file = home / "data" / "app.tidemark.TideWell" / "tide-well.json";
  std::filesystem::create_directories(file.parent_path());
  {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char bin[] = TIDE_HARNESS_BIN;
    std::string time = std::to_string(wall_now_ms() - 86'400'000);
    std::vector<std::string> args = {bin, "doc", "history", "--events", "250000", "--years", "10", "--time", time};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, bin, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  const std::size_t before = count_in_file(file, "\"amountMl\"");
  ASSERT_GT(before, 0u);

  // Every sync takes as long as its bytes at 16 MiB a second: the whole
  // file's some 16 s, its every chunk half a second.
  auto env = held_disk(home / "no-stall");
  env["TIDE_TEST_SYNC_MIB_PER_S"] = "16";
  AppProcess app(home, env);
  ASSERT_GT(app.start("app.log", /*login=*/true), 0);
  ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 120s)) << app.log();
  ASSERT_TRUE(tray_click("💧 刚喝了一杯水（250 mL）"));
  ASSERT_TRUE(wait_until([&] { return tray_property("XAyatanaLabel") == "💧 记下啦"; }, 60s)) << app.log();
  std::this_thread::sleep_for(300ms);
  ::kill(app.pid(), SIGTERM);
  ASSERT_EQ(app.wait_exit(kExitMovingSaveLimit + 10s), 0) << app.log();
  EXPECT_EQ(count_in_file(file, "\"amountMl\""), before + 1) << app.log();
  EXPECT_EQ(app.log().find(kUnfinishedSave), std::string::npos) << app.log();
}

// A display of its own that a test can take away, as a session's end that
// asks nobody does: Xvfb on a free display number.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    char prog[] = "Xvfb", a1[] = "-displayfd", a2[] = "3", a3[] = "-screen", a4[] = "0", a5[] = "1280x800x24",
         a6[] = "-nolisten", a7[] = "tcp";
    char* argv[] = {prog, a1, a2, a3, a4, a5, a6, a7, nullptr};
    const int rc = posix_spawnp(&pid_, prog, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it takes connections.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~PrivateDisplay() { end(); }
  const std::string& name() const { return name_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Every way the program is asked to end, or ends without being asked, right
// after a tap it has answered (the tray's short feedback) but may not have
// saved yet: the tap is in the file.
TEST(App, EveryWayOfEndingKeepsTheTapJustAnswered) {
  struct Case {
    const char* name;
    std::function<void(AppProcess&, PrivateDisplay&)> end;
  };
  const std::vector<Case> cases = {
      {"tray quit", [](AppProcess&, PrivateDisplay&) { ASSERT_TRUE(tray_click("退出")); }},
      {"SIGTERM", [](AppProcess& app, PrivateDisplay&) { ::kill(app.pid(), SIGTERM); }},
      {"SIGINT", [](AppProcess& app, PrivateDisplay&) { ::kill(app.pid(), SIGINT); }},
      {"SIGHUP (the terminal closed)", [](AppProcess& app, PrivateDisplay&) { ::kill(app.pid(), SIGHUP); }},
      {"the display lost", [](AppProcess&, PrivateDisplay& display) { display.end(); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto home = test_home() / ("app-ending-" + std::to_string(round++));
    const auto file = home / "data" / "app.tidemark.TideWell" / "tide-well.json";
    auto doc = first_start_document(home);
    ASSERT_TRUE(doc.is_object());
    doc["onboardingDone"] = true;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << doc.dump(2);

    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty());
    AppProcess app(home, {{"DISPLAY", display.name()}});
    ASSERT_GT(app.start(), 0);
    ASSERT_TRUE(wait_until([&] { return !tray_menu_labels().empty(); }, 60s)) << app.log();
    ASSERT_TRUE(tray_click("💧 刚喝了一杯水（250 mL）"));
    ASSERT_TRUE(wait_until([&] { return tray_property("XAyatanaLabel") == "💧 记下啦"; }, 30s)) << app.log();
    c.end(app, display);
    EXPECT_EQ(app.wait_exit(60s), 0) << app.log();
    const auto saved = nlohmann::json::parse(slurp(file), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    ASSERT_EQ(saved["events"].size(), 1u) << app.log();
    EXPECT_EQ(saved["events"][0]["types"], nlohmann::json::array({"water"}));
  }
}

// Two sessions, each with a bus of its own, on one data folder: the second
// program cannot reach the first, so it says why and ends without touching
// the folder. The first is held still meanwhile, so every change seen there
// would be the second's.
TEST(App, ASecondSessionOnTheSameDataFolderEndsWithoutTouchingIt) {
  const auto home = test_home() / "app-two-sessions";
  const auto folder = home / "data" / "app.tidemark.TideWell";
  AppProcess first(home);
  ASSERT_GT(first.start(), 0);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(folder / "tide-well.json") && main_mapped(first.pid()); },
                         60s))
      << first.log();
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  const auto listing = [&] {
    std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      out[e.path().filename().string()] = {e.is_regular_file() ? slurp(e.path()) : "", e.last_write_time()};
    return out;
  };
  const auto before = listing();
  EXPECT_TRUE(before.contains("tide-well.lock"));

  std::filesystem::create_directories(home / "run-other");
  std::filesystem::permissions(home / "run-other", std::filesystem::perms::owner_all);
  AppProcess second(home, {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"XDG_RUNTIME_DIR", (home / "run-other").string()}});
  ASSERT_GT(second.start("second.log"), 0);
  EXPECT_EQ(second.wait_exit(30s), 1) << second.log("second.log");
  EXPECT_NE(second.log("second.log").find("TideMark 已在另一个会话中运行，这里不再启动"), std::string::npos)
      << second.log("second.log");
  EXPECT_EQ(listing(), before);

  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait_exit(30s), 0) << first.log();
}

TEST(App, WithoutASessionBusTheLocalSocketKeepsOneInstance) {
  const auto home = test_home() / "app-nobus";
  const std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  AppProcess app(home, env);
  ASSERT_GT(app.start(), 0);
  ASSERT_TRUE(wait_until([&] { return main_mapped(app.pid()); }, 60s)) << app.log();
  ASSERT_TRUE(x_request_close(main_window(app.pid())->id));
  ASSERT_TRUE(wait_until([&] { return !main_mapped(app.pid()); }, 30s));

  AppProcess second(home, env);
  ASSERT_GT(second.start("second.log"), 0);
  EXPECT_EQ(second.wait_exit(30s), 0) << second.log("second.log");
  EXPECT_TRUE(wait_until([&] { return main_mapped(app.pid()); }, 60s)) << app.log();
  const auto sock = home / "run" / "app.tidemark.TideWell" / "instance.sock";
  EXPECT_TRUE(std::filesystem::exists(sock));

  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait_exit(30s), 0) << app.log();
  EXPECT_FALSE(std::filesystem::exists(sock));
}

}  // namespace
}  // namespace tide::test
