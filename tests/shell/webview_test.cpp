// Real webviews on the virtual display, showing the fixture page through our scheme
// and bridge.
#include "shell/allocator_pace.h"
#include "shell/gtk_shell.h"
#include "shell/invoke_key.h"
#include "support.h"
#include "support/local_http_server.h"
#include "windows/windows.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

using nlohmann::json;
using test::page_call;
using test::spin_until;

struct Call {
  std::string label, command;
  json args;
};

// A reply of hundreds of kilobytes (two of them are returned in a row below), with text
// outside ASCII and outside the basic plane.
json big_value() {
  json out = json::array();
  for (int i = 0; i < 6000; ++i) out.push_back({{"i", i}, {"note", "喝了一杯温水 🦦 \"quoted\" " + std::to_string(i)}});
  return out;
}

class WebviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellOptions o;
    o.invokeKey = *make_invoke_key();
    o.assets = &fixture_assets();
    shell = std::make_unique<GtkShell>(o);
    shell->set_ipc_handler([this](const std::string& label, const std::string& command, json args, IpcReply reply) {
      calls.push_back({label, command, args});
      if (command == "fixture_hello") {
        reply(json{{"hello", args.value("surface", "")}});
      } else if (command == "fail_text") {
        reply(std::unexpected(json("找不到这条记录")));
      } else if (command == "fail_list") {
        reply(std::unexpected(json::array({"第一条", "第二条"})));
      } else if (command == "later") {
        // Answered from another thread, as the pool's commands are.
        std::thread([reply, args]() mutable { reply(json{{"echo", args}}); }).detach();
      } else if (command == "big") {
        // Megabytes in the real program (a whole snapshot): answered as JSON text.
        std::thread([reply]() { reply.json_text(true, big_value().dump()); }).detach();
      } else if (command == "never") {
        // The reply is dropped without an answer.
      } else {
        reply(std::unexpected(json("unknown command")));
      }
    });
  }
  void TearDown() override { shell.reset(); }

  WebKitWebView* open(const std::string& label, const std::string& hash) {
    WindowSpec s;
    s.label = label;
    s.page = "index.html#" + hash;
    s.title = "fixture " + label;
    s.width = 640;
    s.height = 480;
    EXPECT_TRUE(shell->create_window(s).has_value());
    WebKitWebView* v = shell->web_view(label);
    EXPECT_TRUE(spin_until([&] {
      auto r = page_call(v, "return !!(window.__fixture && window.__fixture.ready);", std::chrono::seconds(2));
      return r && *r == true;
    })) << "fixture page did not start in "
        << label;
    return v;
  }

  std::unique_ptr<GtkShell> shell;
  std::vector<Call> calls;
};

TEST_F(WebviewTest, ServesAssetsWithPolicyAndNotFound) {
  WebKitWebView* v = open("main", "main");
  auto r = page_call(v, R"(
        const index = await fetch("/index.html");
        const js = await fetch("./assets/fixture.js");
        const missing = await fetch("/assets/missing-12345678.js");
        const png = await fetch("/favicon.png");
        const root = await fetch("/");
        return { index: index.status, csp: index.headers.get("content-security-policy"),
                 cache: [index, js, missing, png].map((r) => r.headers.get("cache-control")),
                 type: index.headers.get("content-type"), js: js.status, jsType: js.headers.get("content-type"),
                 jsCsp: js.headers.get("content-security-policy"), missing: missing.status, root: root.status,
                 title: document.title, origin: location.origin };
    )");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["index"], 200);
  EXPECT_EQ((*r)["csp"], std::string(content_security_policy()));
  EXPECT_EQ((*r)["type"], "text/html; charset=utf-8");
  EXPECT_EQ((*r)["js"], 200);
  EXPECT_EQ((*r)["jsType"], "text/javascript; charset=utf-8");
  EXPECT_TRUE((*r)["jsCsp"].is_null());
  EXPECT_EQ((*r)["missing"], 404);
  EXPECT_EQ((*r)["root"], 404);
  // The engine keeps the page's pictures (shown again, they are not decoded anew), not the
  // page's text files, which are read once.
  EXPECT_EQ((*r)["cache"], nlohmann::json::parse(R"(["no-store", "no-store", "no-cache", "max-age=31536000, immutable"])"));
  EXPECT_EQ((*r)["title"], "TideMark");
}

TEST_F(WebviewTest, PolicyBlocksInlineScriptsAndOutsideFetches) {
  WebKitWebView* v = open("main", "main");
  test::LocalHttpServer server;
  const std::string outsideUrl = server.url();
  auto r = page_call(v, "window.__outsideUrl = " + json(outsideUrl).dump() + ";" + R"(
        window.__inlineRan = false;
        const s = document.createElement("script");
        s.textContent = "window.__inlineRan = true;";
        document.body.appendChild(s);
        let outside = "allowed";
        try { await fetch(window.__outsideUrl); } catch (e) { outside = "blocked"; }
        const img = new Image();
        const loaded = await new Promise((ok) => { img.onload = () => ok(true); img.onerror = () => ok(false);
            img.src = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="; });
        return { inline: window.__inlineRan, outside, dataImage: loaded };
    )");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["inline"], false);
  EXPECT_EQ((*r)["outside"], "blocked");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ((*r)["dataImage"], true);
}

TEST_F(WebviewTest, CommandRoundTripKeepsValuesAndErrorTypes) {
  WebKitWebView* v = open("main", "main");
  auto hello = page_call(v, "return window.__fixture.hello;");
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(*hello, (json{{"hello", "main"}}));
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().label, "main");
  EXPECT_EQ(calls.front().command, "fixture_hello");

  auto r = page_call(v, R"(
        const ipc = window.__TIDE_IPC__;
        const grab = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e }));
        return {
            later: await grab(ipc.invoke("later", { n: 1, text: "水" })),
            text: await grab(ipc.invoke("fail_text", {})),
            list: await grab(ipc.invoke("fail_list")),
            never: await grab(ipc.invoke("never", {})),
            big: await Promise.all([grab(ipc.invoke("big", {})), grab(ipc.invoke("big", {}))]),
            frozen: Object.isFrozen(ipc),
            keyVisible: JSON.stringify(ipc).includes("key") || String(ipc.invoke).length === 0,
        };
    )");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["later"]["ok"], (json{{"echo", {{"n", 1}, {"text", "水"}}}}));
  EXPECT_EQ((*r)["text"]["err"], "找不到这条记录");
  EXPECT_EQ((*r)["list"]["err"], json::array({"第一条", "第二条"}));
  EXPECT_TRUE((*r)["never"].contains("err"));
  ASSERT_GE(big_value().dump().size(), 256u * 1024);
  for (const auto& big : (*r)["big"]) EXPECT_TRUE(big.contains("ok") && big["ok"] == big_value());
  EXPECT_EQ((*r)["frozen"], true);
}

TEST_F(WebviewTest, RefusesMessagesWithoutTheKeyOrFromOutsidePages) {
  WebKitWebView* v = open("main", "main");
  const std::string key = shell->invoke_key();
  const std::size_t before = calls.size();
  auto r = page_call(v, R"(
        const h = window.webkit.messageHandlers.tide;
        const grab = (p) => p.then((v) => "answered", (e) => "refused");
        return [
            await grab(h.postMessage(JSON.stringify({ command: "fixture_hello", args: {} }))),
            await grab(h.postMessage(JSON.stringify({ key: "00000000000000000000", command: "fixture_hello" }))),
            await grab(h.postMessage("fixture_hello")),
        ];
    )");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, json::array({"refused", "refused", "refused"}));
  EXPECT_EQ(calls.size(), before);

  // A document outside our scheme gets no bridge, and even the right key is refused.
  webkit_web_view_load_html(v, "<html><body>outside</body></html>", "about:blank");
  ASSERT_TRUE(spin_until([&] {
    const char* uri = webkit_web_view_get_uri(v);
    return uri && std::string(uri) == "about:blank" && !webkit_web_view_is_loading(v);
  }));
  auto outside = page_call(v,
                           "const h = window.webkit.messageHandlers.tide;"
                           "const r = await h.postMessage(JSON.stringify({ key: " +
                               json(key).dump() +
                               ", command: 'fixture_hello', args: {} })).then(() => 'answered', () => "
                               "'refused');"
                               "return { r, bridge: typeof window.__TIDE_IPC__ };");
  ASSERT_TRUE(outside.has_value()) << outside.error();
  EXPECT_EQ((*outside)["r"], "refused");
  EXPECT_EQ((*outside)["bridge"], "undefined");
  EXPECT_EQ(calls.size(), before);
}

TEST_F(WebviewTest, RefusesNavigationAwayAndNewWindows) {
  WebKitWebView* v = open("main", "main");
  auto r = page_call(v, R"(
        const opened = window.open("tide://app/index.html#other");
        setTimeout(() => { location.href = "http://127.0.0.1:8123/elsewhere"; }, 0);
        await new Promise((ok) => setTimeout(ok, 300));
        return { opened: opened === null, href: location.href };
    )");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["opened"], true);
  EXPECT_EQ((*r)["href"], "tide://app/index.html#main");
  test::spin_for(std::chrono::milliseconds(200));
  EXPECT_EQ(std::string(webkit_web_view_get_uri(v)), "tide://app/index.html#main");
  EXPECT_EQ(shell->labels().size(), 1u);
}

TEST_F(WebviewTest, EventsReachTheirWindowsFromAnyThread) {
  WebKitWebView* main = open("main", "main");
  WebKitWebView* cloud = open("cloud", "cloud");
  shell->emit("*", "tide://snapshot", json{{"now", 1}, {"text", "潮井 \u2028 </script>"}});
  std::thread([this] { shell->emit("main", "tide://navigate", json{{"page", "rest"}, {"param", nullptr}}); }).join();
  auto logOf = [](WebKitWebView* v) { return page_call(v, "return window.__fixture.log;"); };
  ASSERT_TRUE(spin_until([&] {
    auto l = logOf(main);
    return l && l->size() == 2;
  }));
  auto mainLog = *logOf(main);
  EXPECT_EQ(mainLog[0],
            (json{{"event", "tide://snapshot"}, {"payload", {{"now", 1}, {"text", "潮井 \u2028 </script>"}}}}));
  EXPECT_EQ(mainLog[1], (json{{"event", "tide://navigate"}, {"payload", {{"page", "rest"}, {"param", nullptr}}}}));
  auto cloudLog = *logOf(cloud);
  ASSERT_EQ(cloudLog.size(), 1u);
  EXPECT_EQ(cloudLog[0]["event"], "tide://snapshot");

  // An unlistened event and a removed listener deliver nothing.
  auto r = page_call(cloud, R"(
        const got = [];
        const un = await window.__TIDE_IPC__.listen("tide://update-state", (payload) => got.push(payload));
        window.__got = got;
        window.__un = un;
        return true;
    )");
  ASSERT_TRUE(r.has_value());
  shell->emit("cloud", "tide://update-state", json{{"status", "upToDate"}});
  ASSERT_TRUE(spin_until([&] {
    auto g = page_call(cloud, "return window.__got.length;");
    return g && *g == 1;
  }));
  ASSERT_TRUE(page_call(cloud, "window.__un(); return true;").has_value());
  shell->emit("cloud", "tide://update-state", json{{"status", "available"}});
  test::spin_for(std::chrono::milliseconds(200));
  EXPECT_EQ(*page_call(cloud, "return window.__got;"), json::array({{{"status", "upToDate"}}}));
}

// The page's process loads the program's extension, and its allocator runs at the program's
// pace: read from that process's memory, at the setting's place in the same library.
// The page processes that are children of this program and running now.
std::vector<int> page_processes() {
  std::vector<int> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

TEST_F(WebviewTest, ThePagesProcessTakesTheProgramsAllocatorPace) {
  open("main", "pace");
  ASSERT_TRUE(pace_allocator_scavenger(kAllocatorScavengePeriodMs));
  void* here = dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds");
  ASSERT_NE(here, nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(here, &info), 0);
  const auto offset = reinterpret_cast<std::uintptr_t>(here) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  const std::string library = std::filesystem::path(info.dli_fname).filename();

  // The library's first mapping in each page process is its base.
  const std::vector<int> pages = page_processes();
  ASSERT_FALSE(pages.empty());
  for (int pid : pages) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    std::uintptr_t base = 0;
    bool extension = false;
    while (std::getline(maps, line)) {
      if (line.ends_with("/tide-web-extension.so")) extension = true;
      if (!base && line.find("/" + library) != std::string::npos)
        base = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
    }
    EXPECT_TRUE(extension) << "page process " << pid;
    ASSERT_NE(base, 0u);
    std::ifstream mem("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    mem.seekg(static_cast<std::streamoff>(base + offset));
    double period = 0;
    mem.read(reinterpret_cast<char*>(&period), sizeof period);
    ASSERT_TRUE(mem.good()) << "page process " << pid;
    EXPECT_EQ(period, kAllocatorScavengePeriodMs) << "page process " << pid;
  }
}

// A page's listeners are in place once it has called over the bridge: events sent before
// that would only be parsed and dropped, so they are not sent.
TEST_F(WebviewTest, EventsWaitUntilThePageHasCalledOverTheBridge) {
  WebKitWebView* v = open("main", "main?quiet");
  const json nav{{"page", "rest"}, {"param", nullptr}};
  shell->emit("main", "tide://navigate", nav);
  // Scripts run in the order they are sent: an event sent would be in the log by now.
  EXPECT_EQ(*page_call(v, "return window.__fixture.log.length;"), 0);

  ASSERT_TRUE(page_call(v, "return await window.__TIDE_IPC__.invoke('fixture_hello', {surface: 'main'});").has_value());
  shell->emit("main", "tide://navigate", nav);
  EXPECT_EQ(*page_call(v, "return window.__fixture.log;"),
            json::array({{{"event", "tide://navigate"}, {"payload", nav}}}));
}

// Windows sharing one page process: killed, it is noticed, every window's page is loaded
// again together and starts over (the bridge, then events), once; killed again at once,
// the pages come back a little later (a page that crashes as it starts is not restarted
// in a tight loop), and again only once.
TEST_F(WebviewTest, PagesOfAnEndedProcessAreLoadedAgainTogether) {
  const auto before = page_processes();
  std::vector<std::string> lost;
  shell->set_page_lost_handler([&](const std::string& label) { lost.push_back(label); });
  WebKitWebView* main = open("main", "main");
  WebKitWebView* cloud = open("cloud", "cloud");
  auto started = [&](WebKitWebView* v) {
    auto r = page_call(v, "return !!(window.__fixture && window.__fixture.ready);", std::chrono::seconds(2));
    return r && *r == true;
  };
  auto kill_pages = [&] {
    std::vector<int> killed;
    for (int pid : page_processes())
      if (std::find(before.begin(), before.end(), pid) == before.end()) killed.push_back(pid);
    for (int pid : killed) ::kill(pid, SIGKILL);
    return killed.size();
  };
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::uint64_t serial = shell->page_serial("main");
    ASSERT_NE(serial, 0u);
    const auto callsBefore = calls.size();
    ::testing::internal::CaptureStderr();
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_GE(kill_pages(), 1u);
    EXPECT_TRUE(spin_until([&] { return lost.size() == 2u * round; }, std::chrono::seconds(20)));
    const auto loadedAfter = std::chrono::steady_clock::now() - killedAt;
    EXPECT_TRUE(spin_until([&] { return started(main) && started(cloud); }, std::chrono::seconds(20)));
    test::spin_for(std::chrono::milliseconds(300));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::vector<std::string>(lost.end() - 2, lost.end()), (std::vector<std::string>{"cloud", "main"}));
    std::size_t lines = 0;
    for (std::size_t at = err.find("pages loaded again"); at != std::string::npos;
         at = err.find("pages loaded again", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_NE(err.find("[tide] page process ended unexpectedly; pages loaded again: cloud, main"), std::string::npos)
        << err;
    // Each page started over: it called over the bridge again and takes events anew.
    EXPECT_EQ(calls.size(), callsBefore + 2);
    EXPECT_NE(shell->page_serial("main"), serial);
    if (round == 2) {
      EXPECT_GE(loadedAfter, std::chrono::milliseconds(900));
    }
  }
  shell->emit("main", "tide://navigate", json{{"page", "rest"}, {"param", nullptr}});
  EXPECT_TRUE(spin_until([&] {
    auto log = page_call(main, "return window.__fixture.log.length;", std::chrono::seconds(2));
    return log && *log == 1;
  }));
}

}  // namespace
}  // namespace tide

#include "x11_probe.h"

namespace tide {
namespace {

TEST_F(WebviewTest, ReceiptStripTakesTheFrameItIsGiven) {
  ASSERT_TRUE(ensure_receipt_window(*shell).has_value());
  ASSERT_TRUE(ensure_receipt_window(*shell).has_value());  // exists: nothing new
  EXPECT_EQ(shell->labels().size(), 1u);
  EXPECT_FALSE(shell->is_visible("receipt"));

  const auto displays = shell->list_displays();
  ASSERT_FALSE(displays.empty());
  const ShellDisplay p = primary_display(displays);
  // Frames as the host works them out: centred in the work area, as tall as it.
  for (const std::uint32_t width : {400u, 520u}) {
    const ReceiptRect want{p.workX + static_cast<std::int32_t>((p.workWidth - width) / 2), p.workY, width,
                           p.workHeight};
    position_receipt_window(*shell, want);
    std::optional<test::XWindowInfo> w;
    EXPECT_TRUE(spin_until([&] {
      w = test::x_find_window("receipt", getpid());
      return w && w->mapped && w->x == want.x && w->y == want.y && w->width == static_cast<int>(want.width);
    })) << "width "
        << width << ": "
        << (w ? std::to_string(w->x) + "," + std::to_string(w->y) + " " + std::to_string(w->width) + "x" +
                    std::to_string(w->height)
              : "missing");
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->height, static_cast<int>(want.height));
    EXPECT_TRUE(w->overrideRedirect);  // floats without the window manager's say
  }
  EXPECT_TRUE(shell->is_visible("receipt"));
}

// A panel built on demand and asked to show at once (the receipt strip) comes into place
// once its page has been answered, not as an empty strip while the page starts, and at
// the size asked for; a page that never calls still gets its panel after a limit, and
// hiding drops a pending show.
TEST_F(WebviewTest, APanelComesIntoPlaceOnceItsPageCanDraw) {
  auto at = [](const std::string& label, int x, int y) {
    auto w = test::x_find_window(label, getpid());
    return w && w->mapped && w->x == x && w->y == y;
  };
  auto build_quiet = [&](const std::string& label) {
    WindowSpec s;
    s.label = label;
    s.title = label;
    s.page = "index.html#" + label + "?quiet";
    s.kind = WindowKind::Panel;
    s.width = 420;
    s.height = 860;
    s.visible = false;
    ASSERT_TRUE(shell->create_window(s).has_value());
    ASSERT_TRUE(spin_until([&] {
      auto r = page_call(shell->web_view(label), "return !!(window.__fixture && window.__fixture.ready);",
                         std::chrono::seconds(2));
      return r && *r == true;
    }));
  };

  build_quiet("receipt");
  ASSERT_TRUE(shell->place("receipt", 100, 0, 400, 600));
  test::spin_for(std::chrono::milliseconds(600));
  EXPECT_FALSE(at("receipt", 100, 0));
  // The page asks for what it shows: the strip follows, at the frame it was given.
  ASSERT_TRUE(page_call(shell->web_view("receipt"), "return await window.__TIDE_IPC__.invoke('fixture_hello', {});")
                  .has_value());
  EXPECT_TRUE(spin_until([&] { return at("receipt", 100, 0); }, std::chrono::seconds(1)));
  auto w = test::x_find_window("receipt", getpid());
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->width, 400);
  EXPECT_EQ(w->height, 600);
  // Once answered, it comes into place at once.
  ASSERT_TRUE(shell->hide("receipt"));
  ASSERT_TRUE(spin_until([&] { return !shell->is_visible("receipt"); }));
  ASSERT_TRUE(shell->place("receipt", 120, 0, 400, 600));
  // Not held back out of sight first: whenever the X server answers on a loaded machine.
  bool away = false;
  EXPECT_TRUE(spin_until([&] {
    auto w = test::x_find_window("receipt", getpid());
    away = away || (w && w->mapped && w->x < 0);
    return at("receipt", 120, 0);
  }));
  EXPECT_FALSE(away);

  build_quiet("cloud");
  ASSERT_TRUE(shell->place("cloud", 900, 600, 360, 260));
  ASSERT_TRUE(shell->hide("cloud"));
  test::spin_for(std::chrono::milliseconds(2600));
  EXPECT_FALSE(test::x_find_window("cloud", getpid()).value_or(test::XWindowInfo{}).mapped);
  ASSERT_TRUE(shell->place("cloud", 900, 600, 360, 260));
  EXPECT_FALSE(at("cloud", 900, 600));
  EXPECT_TRUE(spin_until([&] { return at("cloud", 900, 600); }));
}

TEST_F(WebviewTest, CloudBubbleFloatsAtItsCorner) {
  ASSERT_TRUE(ensure_cloud_window(*shell, false).has_value());
  ASSERT_TRUE(ensure_cloud_window(*shell, true).has_value());
  show_cloud_panel(*shell, "cloud", 1060, 620, 360, 260);
  std::optional<test::XWindowInfo> w;
  EXPECT_TRUE(spin_until([&] {
    w = test::x_find_window("cloud", getpid());
    return w && w->mapped && w->x == 1060 && w->y == 620;
  }));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->width, 360);
  EXPECT_EQ(w->height, 260);
  EXPECT_TRUE(w->overrideRedirect);
  // The preview stays an ordinary window the window manager can focus.
  auto preview = test::x_find_window("cloud-preview", getpid());
  ASSERT_TRUE(preview.has_value());
  EXPECT_FALSE(preview->overrideRedirect);
}

}  // namespace
}  // namespace tide

#include "shell/gtk_desktop.h"
#include "shell/tray_indicator.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace tide {
namespace {

TEST_F(WebviewTest, DesktopPortCarriesEventsWindowsAndTheTray) {
  int exitCode = -1;
  GtkDesktop desktop(*shell, [&](int code) { exitCode = code; });
  WebKitWebView* main = open("main", "main");

  // Events with an already serialised payload, to every window or one.
  ASSERT_TRUE(desktop.emit("tide://snapshot", R"({"now":5,"list":[1,2]})", std::nullopt).has_value());
  ASSERT_TRUE(desktop.emit("tide://navigate", "", std::string_view("main")).has_value());
  // A stray byte that is not UTF-8 still lets the event through.
  ASSERT_TRUE(desktop.emit("tide://snapshot", "{\"text\":\"a\xff\"}", std::nullopt).has_value());
  ASSERT_TRUE(spin_until([&] {
    auto l = page_call(main, "return window.__fixture.log;");
    return l && l->size() == 3;
  }));
  EXPECT_EQ(*page_call(main, "return window.__fixture.log;"),
            json::parse(R"([{"event":"tide://snapshot","payload":{"now":5,"list":[1,2]}},
                              {"event":"tide://navigate","payload":null},
                              {"event":"tide://snapshot","payload":{"text":"a\ufffd"}}])"));

  // Windows built from the host's options.
  WindowOptions cloud;
  cloud.label = "cloud";
  cloud.url = "index.html#cloud";
  cloud.width = 360;
  cloud.height = 260;
  cloud.visible = false;
  cloud.transparent = true;
  cloud.focusable = false;
  cloud.panel = true;
  ASSERT_TRUE(desktop.build_window(cloud).has_value());
  EXPECT_TRUE(desktop.has_window("cloud"));
  EXPECT_FALSE(desktop.window_state("cloud")->visible);
  ASSERT_TRUE(desktop.set_window_frame("cloud", Rect{1000, 600, 360, 260}).has_value());
  ASSERT_TRUE(desktop.set_ignore_cursor_events("cloud", false).has_value());
  ASSERT_TRUE(desktop.order_front("cloud").has_value());
  EXPECT_TRUE(spin_until([&] {
    auto w = test::x_find_window("cloud", getpid());
    return w && w->mapped && w->x == 1000 && w->y == 600 && w->width == 360 && w->height == 260;
  }));
  EXPECT_TRUE(desktop.window_state("cloud")->visible);
  ASSERT_TRUE(desktop.hide_window("cloud").has_value());
  EXPECT_FALSE(desktop.window_state("cloud")->visible);
  EXPECT_FALSE(desktop.show_window("nowhere", false).has_value());
  EXPECT_FALSE(desktop.window_state("nowhere").has_value());

  auto monitors = desktop.list_monitors();
  ASSERT_TRUE(monitors.has_value());
  ASSERT_FALSE(monitors->empty());
  EXPECT_EQ(monitors->front().frame, (Rect{0, 0, 1440, 900}));
  // The frames alone: the same monitors, each work area its frame.
  auto frames = desktop.list_monitor_frames();
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), monitors->size());
  for (std::size_t i = 0; i < frames->size(); ++i) {
    EXPECT_EQ((*frames)[i].name, (*monitors)[i].name);
    EXPECT_EQ((*frames)[i].frame, (*monitors)[i].frame);
    EXPECT_EQ((*frames)[i].workArea, (*monitors)[i].frame);
    EXPECT_EQ((*frames)[i].scaleFactor, (*monitors)[i].scaleFactor);
  }

  // The watched list, for any thread: the same monitors and primary, read
  // again when the window manager's work area changes and not for other
  // root-window properties.
  std::optional<MonitorList> watched;
  std::thread([&] { watched = desktop.watched_monitors(); }).join();
  ASSERT_TRUE(watched.has_value());
  EXPECT_EQ(watched->monitors, *monitors);
  EXPECT_EQ(watched->primary, *desktop.primary_monitor_name());
  Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window root = DefaultRootWindow(x);
  auto set_root_property = [&](const char* name, bool remove) {
    const Atom atom = XInternAtom(x, name, False);
    if (remove) {
      XDeleteProperty(x, root, atom);
    } else {
      const long area[4] = {0, 32, 1440, 868};
      XChangeProperty(x, root, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    }
    XFlush(x);
  };
  const std::uint64_t reads = desktop.monitor_reads();
  set_root_property("_TIDE_TEST_UNRELATED", false);
  set_root_property("_NET_WORKAREA", false);
  ASSERT_TRUE(spin_until([&] { return desktop.monitor_reads() > reads; }));
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(desktop.monitor_reads(), reads + 1) << "one read for the work area, none for the other property";
  set_root_property("_NET_WORKAREA", true);
  set_root_property("_TIDE_TEST_UNRELATED", true);
  ASSERT_TRUE(spin_until([&] { return desktop.monitor_reads() > reads + 1; }));
  EXPECT_EQ(desktop.watched_monitors(), (MonitorList{*desktop.list_monitors(), *desktop.primary_monitor_name()}));

  // The screen list is rebuilt on the main thread only; a request from elsewhere queues it.
  EXPECT_TRUE(desktop.screens().frames().empty());
  std::thread([&] { desktop.refresh_screens_now(); }).join();
  EXPECT_TRUE(desktop.screens().frames().empty());
  std::thread([&] { desktop.refresh_screens(); }).join();
  ASSERT_TRUE(spin_until([&] { return !desktop.screens().frames().empty(); }));
  EXPECT_EQ(desktop.screens().frames(), (std::vector<ScreenFrame>{{0, 0, 1440, 900}}));

  // The tray follows the snapshot only where its plan says so.
  const json snap = {{"now", 10000},
                     {"settings", {{"guideSeconds", 20}}},
                     {"care", {{"mode", "meeting"}}},
                     {"runtime", {{"meeting", true}}},
                     {"pet", {{"life", {{"activity", "read"}}}}}};
  auto tray = TrayIndicator::create(test::test_home() / "tray-icons", tray_inputs_from_snapshot(json::object()),
                                    [](const std::string&) {});
  ASSERT_TRUE(tray.has_value()) << tray.error();
  EXPECT_TRUE(std::filesystem::exists(test::test_home() / "tray-icons" / "tide-well-tray-symbolic.png"));
  desktop.attach_tray(tray->get());
  TrayCache cache = tray_cache_at_install(tray_inputs_from_snapshot(json::object()));
  desktop.refresh_tray(cache, tray_inputs_from_snapshot(snap), false);
  EXPECT_EQ(cache.title, "🎙️ 会议勿扰");
  EXPECT_EQ(cache.quiet, TrayQuietState::Meeting);
  ASSERT_TRUE(spin_until([&] { return (*tray)->title() == std::optional<std::string>("🎙️ 会议勿扰"); }));
  EXPECT_EQ((*tray)->tooltip(), "TideMark · 🎙️ 会议勿扰");

  desktop.exit_app(3);
  EXPECT_EQ(exitCode, 3);
  EXPECT_FALSE(desktop.open_url("file:///etc/passwd").has_value());
}

}  // namespace
}  // namespace tide
