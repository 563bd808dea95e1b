// The application's own setup in this process, showing the fixture page: the page
// reaches the real host through the bridge, and the host's tick reaches the page.
#include "host/host.h"
#include "lib/app.h"
#include "shell/invoke_key.h"
#include "support.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace tide {
const AssetTable& fixture_assets();
}

namespace tide {
namespace {

using nlohmann::json;
using test::page_call;
using test::spin_until;

TEST(AppBridge, TheHostAnswersThePageAndItsTickReachesIt) {
  const auto dataDir = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "app.tidemark.TideWell";
  std::filesystem::remove_all(dataDir);
  App app(nullptr, build_app_context(fixture_assets()), *make_invoke_key(), /*showMain=*/false);
  ASSERT_TRUE(app.setup().has_value());
  EXPECT_EQ(app.data_dir(), dataDir);
  // The new document is saved in the background, a moment after the start.
  EXPECT_TRUE(spin_until([&] { return std::filesystem::exists(dataDir / "tide-well.json"); }));

  // A fresh document has onboarding ahead: the main window opens with the page, alone:
  // the cloud and the receipt strip wait until they are first shown.
  GtkShell& shell = *app.shell();
  EXPECT_TRUE(shell.has_window("main"));
  for (const char* label : {"cloud", "receipt"}) EXPECT_FALSE(shell.has_window(label)) << label;
  WebKitWebView* view = shell.web_view("main");
  ASSERT_TRUE(spin_until([&] {
    auto r = page_call(view, "return !!(window.__fixture && window.__fixture.ready);", std::chrono::seconds(2));
    return r && *r == true;
  }));

  auto snap = page_call(view, "return await window.__TIDE_IPC__.invoke('get_snapshot', {});");
  ASSERT_TRUE(snap.has_value()) << snap.error();
  ASSERT_TRUE(snap->is_object()) << snap->dump();
  EXPECT_TRUE(snap->contains("care"));
  EXPECT_TRUE(snap->contains("settings"));
  EXPECT_EQ((*snap)["onboardingDone"], false);

  // A command that changes the document answers the new snapshot and saves it soon after.
  auto named = page_call(view, "return await window.__TIDE_IPC__.invoke('set_nickname', {name: '小水獭'});");
  ASSERT_TRUE(named.has_value()) << named.error();
  json saved;
  EXPECT_TRUE(spin_until([&] {
    std::ifstream in(dataDir / "tide-well.json");
    saved = json::parse(in, nullptr, false);
    return saved.is_object() && saved.dump().find("小水獭") != std::string::npos;
  })) << saved.dump();

  // An unknown command is refused with the dispatcher's text, not silently dropped.
  auto unknown = page_call(view, R"(
        try { await window.__TIDE_IPC__.invoke('no_such_command', {}); return 'answered'; }
        catch (e) { return e; })");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_TRUE(unknown->is_string());
  EXPECT_NE(*unknown, "answered");

  // The once-a-second tick emits the snapshot to the shown page: what changed since the
  // snapshot it holds, which is the one its own ask was answered with (that version goes
  // on being patched, not sent whole again) or a whole one the tick sent before the ask.
  const uint64_t asked = (*snap)["version"].get<uint64_t>();
  ASSERT_TRUE(spin_until(
      [&] {
        auto r = page_call(view, R"(
                const log = window.__fixture.log;
                let held = null, patched = 0;
                for (const e of log) {
                    if (e.event === 'tide://snapshot') { held = e.payload.version; continue; }
                    if (e.event !== 'tide://snapshot-patch') continue;
                    if (held === null) {
                        if (e.payload.base !== )" + std::to_string(asked) + R"() continue;
                        held = e.payload.base;
                    }
                    if (e.payload.base !== held || e.payload.blocks.care === undefined && e.payload.blocks.version === undefined) return -1;
                    held = e.payload.blocks.version;
                    patched++;
                }
                return patched;)",
                           std::chrono::seconds(2));
        return r && r->is_number() && r->get<int>() >= 2;
      },
      std::chrono::seconds(10)));
}

// A command that has to wait for the document waits off the main thread: meanwhile the
// main loop keeps serving the pages.
TEST(AppBridge, APageCommandWaitsForTheHostOffTheMainThread) {
  const auto dataDir = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "app.tidemark.TideWell";
  std::filesystem::remove_all(dataDir);
  App app(nullptr, build_app_context(fixture_assets()), *make_invoke_key(), /*showMain=*/false);
  ASSERT_TRUE(app.setup().has_value());
  WebKitWebView* view = app.shell()->web_view("main");
  ASSERT_TRUE(spin_until([&] {
    auto r = page_call(view, "return !!(window.__fixture && window.__fixture.ready);", std::chrono::seconds(2));
    return r && *r == true;
  }));

  Host& host = *app.host();
  std::atomic<bool> held{false}, release{false}, released{false};
  std::thread holder([&] {
    {
      auto doc = host.lock_store();
      held = true;
      for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    released = true;
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto asked = page_call(view, "window.__pending = window.__TIDE_IPC__.invoke('get_snapshot', {}); return true;");
  auto served = page_call(view, "return 1 + 1;");
  const bool stillHeld = !released;
  release = true;
  holder.join();
  ASSERT_TRUE(asked.has_value()) << asked.error();
  ASSERT_TRUE(served.has_value()) << served.error();
  EXPECT_EQ(*served, 2);
  EXPECT_TRUE(stillHeld) << "the main thread waited for the document";

  // Once the document is free the page gets its answer.
  auto snap = page_call(view, "return await window.__pending;");
  ASSERT_TRUE(snap.has_value()) << snap.error();
  EXPECT_TRUE(snap->contains("care"));
}

}  // namespace
}  // namespace tide
