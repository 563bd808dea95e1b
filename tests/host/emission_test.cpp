// Which windows are sent "tide://snapshot": only the shown ones, and a window
// about to be shown before it shows. Real host, fake clock, probes and shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/tz_guard.h"
#include "host/care/care_ops.h"
#include "host/care/quiet.h"
#include "host/emit.h"
#include "host/receipts/receipt_print.h"
#include "host/tick/tick.h"
#include "commands/tray_actions.h"
#include "host/snapshot/tray_inputs.h"
#include "support/snapshot_patch.h"
#include "test_docs.h"
#include "test_host.h"

namespace tide {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// 2026-03-04 (a Wednesday) 10:00 in Shanghai.
constexpr int64_t kStart = 1'772'589'600'000;

// One log of what the shell saw, in order: "event:LABEL" for each snapshot
// sent, "op:NAME:LABEL" for window operations. Each window's page is played
// as the page's bridge plays it: a whole snapshot replaces what it holds, a
// patch is merged into it (and must be for the snapshot it holds).
struct Log {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, ordered_json>> snapshots;  // target, the snapshot its page holds then
  std::vector<std::string> kinds;                               // "whole" or "patch", per snapshot
  std::vector<std::vector<std::string>> patchKeys;              // the blocks a patch carried, per snapshot
  std::map<std::string, ordered_json> pages;                    // what each page holds

  void attach(FakeShell& shell) {
    shell.set_event_sink(
        [this](std::string_view name, std::optional<std::string_view> target, std::string_view payload) {
          if (name != "tide://snapshot" && name != "tide://snapshot-patch") return;
          const std::string label(target.value_or("*"));
          lines.push_back("event:" + label);
          ordered_json& page = pages[label];
          if (name == "tide://snapshot") {
            page = ordered_json::parse(payload);
            kinds.emplace_back("whole");
            patchKeys.emplace_back();
          } else {
            const auto patch = ordered_json::parse(payload);
            ASSERT_TRUE(page.is_object()) << "a patch for a page that holds nothing";
            ASSERT_EQ(patch["base"], page["version"]) << "a patch for another snapshot";
            auto patched = test::apply_snapshot_patch(page, patch);
            ASSERT_TRUE(patched) << "a patch that does not fit: " << payload.substr(0, 200);
            page = std::move(patched->snapshot);
            std::vector<std::string> keys = std::move(patched->keys);
            kinds.emplace_back("patch");
            patchKeys.push_back(std::move(keys));
          }
          snapshots.emplace_back(label, page);
        });
    shell.set_op_sink([this](const nlohmann::ordered_json& op) {
      if (op.contains("label"))
        lines.push_back("op:" + op["op"].get<std::string>() + ":" + op["label"].get<std::string>());
    });
  }
  void clear() {
    lines.clear();
    snapshots.clear();
    kinds.clear();
    patchKeys.clear();
  }
  std::size_t sent_to(std::string_view label) const {
    std::size_t n = 0;
    for (const auto& [t, p] : snapshots) n += t == label;
    return n;
  }
  std::ptrdiff_t index_of(std::string_view line) const {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == line) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
};

class WindowEmission : public ::testing::Test {
 protected:
  WindowEmission() : t_(kStart, test::working_doc(kStart)) { log_.attach(t_.shell); }
  void tick(int n, int64_t step) {
    for (int i = 0; i < n; ++i) {
      t_.clock->advance(step);
      host_tick(*t_.host);
    }
  }
  testing::TzGuard tz_{"Asia/Shanghai"};
  test::TestHost t_;
  Log log_;
};

TEST_F(WindowEmission, WithEveryWindowHiddenNothingIsSentButTheReplyIsWhole) {
  tick(5, 1'000);
  EXPECT_TRUE(log_.snapshots.empty());
  auto r = apply_paused(*t_.host, true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(log_.snapshots.empty());
  const json reply = json::parse(r->json);
  EXPECT_EQ(reply, json::parse(write_snapshot(r->snapshot)));
  EXPECT_TRUE(reply["runtime"]["paused"].get<bool>());
  EXPECT_TRUE(reply.contains("events") && reply.contains("segments") && reply.contains("travel"));
}

TEST_F(WindowEmission, TheMainWindowOpenedAfterAnHourInTheTrayShowsTheCurrentMeters) {
  ASSERT_TRUE(t_.probes.apply(json{{"idleMs", 0}}));
  {
    // The cloud stays out of it: this is about the main window.
    auto doc = t_.host->lock_store();
    doc->settings.notify.inApp = false;
  }
  ASSERT_TRUE(show_main_window(*t_.host));  // built on first use: its page asks by itself
  ASSERT_TRUE(t_.shell.hide_window("main"));
  log_.clear();

  tick(60, 60'000);  // an hour, a minute at a time
  EXPECT_EQ(log_.sent_to("main"), 0u);

  const ordered_json expected = ordered_json::parse(host_snapshot(*t_.host).json);
  on_tray_menu_event(*t_.host, "main");
  ASSERT_EQ(log_.sent_to("main"), 1u);
  const ordered_json& sent = log_.snapshots.front().second;
  EXPECT_EQ(log_.kinds.front(), "whole");  // shown again: it may hold nothing current
  EXPECT_EQ(sent["care"]["items"], expected["care"]["items"]);
  EXPECT_GE(sent["care"]["items"]["water"]["elapsedMs"].get<int64_t>(), 3'000'000);
  EXPECT_EQ(sent["version"], expected["version"].get<uint64_t>() + 1);
  // Sent before the window shows, with the window counted as shown.
  const auto shownAt = log_.index_of("op:show_window:main");
  ASSERT_GE(shownAt, 0);
  EXPECT_LT(log_.index_of("event:main"), shownAt);

  // Shown: every tick reaches it, one line per window.
  log_.clear();
  tick(2, 1'000);
  EXPECT_EQ(log_.sent_to("main"), 2u);
  EXPECT_EQ(log_.snapshots.size(), 2u);
  EXPECT_EQ(log_.kinds, (std::vector<std::string>{"patch", "patch"}));
  // Shown again while shown: no extra emission for it.
  log_.clear();
  ASSERT_TRUE(show_main_window(*t_.host));
  EXPECT_TRUE(log_.snapshots.empty());
}

TEST_F(WindowEmission, TheCloudWithANewPromptIsSentThatPromptBeforeItIsRaised) {
  auto prompt = [&](std::string id) {
    auto lock = t_.host->lock_runtime();
    CarePrompt p;
    p.id = std::move(id);
    p.types = {CareType::water};
    p.at = t_.clock->now_ms();
    t_.host->rt().prompt = p;
  };
  (void)emit_snapshot(*t_.host);
  EXPECT_TRUE(log_.snapshots.empty());
  EXPECT_FALSE(t_.shell.has_window("cloud"));  // built when first shown

  prompt("prompt_a");
  (void)emit_snapshot(*t_.host);
  ASSERT_EQ(log_.sent_to("cloud"), 1u);
  EXPECT_EQ(log_.snapshots[0].second["prompt"]["id"], "prompt_a");
  const auto raised = log_.index_of("op:order_front:cloud");
  ASSERT_GE(raised, 0);
  EXPECT_LT(log_.index_of("event:cloud"), raised);

  // While shown it follows every emission; a new prompt is sent again.
  log_.clear();
  prompt("prompt_b");
  (void)emit_snapshot(*t_.host);
  ASSERT_EQ(log_.sent_to("cloud"), 1u);
  EXPECT_EQ(log_.snapshots[0].second["prompt"]["id"], "prompt_b");

  // Taken down: from the emission that hides it on, it is sent nothing.
  {
    auto lock = t_.host->lock_runtime();
    t_.host->rt().prompt.reset();
  }
  log_.clear();
  (void)emit_snapshot(*t_.host);
  (void)emit_snapshot(*t_.host);
  EXPECT_FALSE(t_.shell.window("cloud")->visible);
  EXPECT_TRUE(log_.snapshots.empty());
}

TEST_F(WindowEmission, APrintedReceiptIsSentToItsWindowBeforeItShows) {
  auto out = print_offwork_receipt(*t_.host);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(log_.sent_to("receipt"), 1u);
  EXPECT_TRUE(log_.snapshots[0].second["receipt"]["active"].get<bool>());
  EXPECT_EQ(log_.snapshots[0].second, ordered_json::parse(out->json));
  const auto placed = log_.index_of("op:build_window:receipt");
  ASSERT_GE(placed, 0);
  EXPECT_LT(log_.index_of("event:receipt"), placed);
  ASSERT_TRUE(t_.shell.window("receipt"));
  EXPECT_TRUE(t_.shell.window("receipt")->visible);
}

// A shown page is sent the blocks that changed; merged into what it holds they
// give the whole snapshot of that emission, byte for byte. A page shown again
// or loaded again is sent the whole snapshot.
TEST_F(WindowEmission, AShownPageIsSentTheChangedBlocksThatMergeIntoTheWholeSnapshot) {
  ASSERT_TRUE(t_.probes.apply(json{{"idleMs", 0}}));
  {
    auto doc = t_.host->lock_store();
    doc->settings.notify.inApp = false;  // no cloud: this is about the main window
  }
  ASSERT_TRUE(show_main_window(*t_.host));
  auto care = [&] {
    CareConfirmRequest request;
    request.amountMl = 250;
    return confirm_care_apply(*t_.host, {CareType::water}, request);
  };
  struct Step {
    std::string what;
    std::function<SnapshotOut()> run;  // the emission's whole snapshot, as a command replies it
    std::string kind;                  // what the page is sent
    std::vector<std::string> carried;  // blocks the patch must carry
    std::vector<std::string> left;     // blocks the patch must leave out
  };
  auto emit = [&] { return emit_snapshot(*t_.host); };
  // A failed step yields an empty snapshot. Returning through a conditional expression
  // built a temporary that GCC 12's optimiser took for uninitialised.
  auto op = [](OpResult r) -> SnapshotOut {
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return {};
    return std::move(*r);
  };
  const Step steps[] = {
      {"first after showing", emit, "whole", {}, {}},
      {"nothing changed", emit, "patch", {"version"}, {"now", "events", "segments", "settings", "goals", "travel"}},
      {"a tick later",
       [&] {
         tick(1, 1'000);
         return emit();
       },
       "patch",
       {"version", "now", "care"},
       {"events", "settings"}},
      {"an hour of ticks",
       [&] {
         tick(60, 60'000);
         return emit();
       },
       "patch",
       {"care"},
       {"settings"}},
      {"paused", [&] { return op(apply_paused(*t_.host, true)); }, "patch", {"runtime", "care"}, {"events"}},
      {"a care recorded", [&] { return op(care()); }, "patch", {"events", "water"}, {"settings"}},
      {"resumed", [&] { return op(apply_paused(*t_.host, false)); }, "patch", {"runtime"}, {"events"}},
      {"the page reloads",
       [&] {
         t_.shell.reload_page("main");
         return emit();
       },
       "whole",
       {},
       {}},
      {"after the reload", emit, "patch", {"version"}, {"events"}},
      {"hidden, then about to show",
       [&] {
         EXPECT_TRUE(t_.shell.hide_window("main"));
         tick(3, 1'000);
         SnapshotOut out = emit_snapshot(*t_.host, "main");
         EXPECT_TRUE(t_.shell.show_window("main", true));
         return out;
       },
       "whole",
       {},
       {}},
      {"shown again", emit, "patch", {"version"}, {"events"}},
  };
  for (const auto& step : steps) {
    log_.clear();
    const SnapshotOut out = step.run();
    ASSERT_FALSE(log_.snapshots.empty()) << step.what;
    EXPECT_EQ(log_.snapshots.back().first, "main") << step.what;
    EXPECT_EQ(log_.kinds.back(), step.kind) << step.what;
    std::vector<std::string> keys;  // carried by any patch of the step
    for (const auto& k : log_.patchKeys) keys.insert(keys.end(), k.begin(), k.end());
    for (const auto& key : step.carried) EXPECT_TRUE(std::ranges::count(keys, key)) << step.what << ": " << key;
    for (const auto& key : step.left) EXPECT_FALSE(std::ranges::count(keys, key)) << step.what << ": " << key;
    // What the page holds is the emission's whole snapshot, byte for byte.
    EXPECT_EQ(log_.snapshots.back().second.dump(), out.json) << step.what;
  }
}

TEST_F(WindowEmission, AMinimisedWindowCountsAsHidden) {
  ASSERT_TRUE(show_main_window(*t_.host));
  log_.clear();
  (void)emit_snapshot(*t_.host);
  EXPECT_EQ(log_.sent_to("main"), 1u);
  t_.shell.set_minimized("main", true);
  log_.clear();
  (void)emit_snapshot(*t_.host);
  EXPECT_EQ(log_.sent_to("main"), 0u);
}

void expect_same_tray_inputs(const TrayInputs& a, const TrayInputs& b, const std::string& what) {
  EXPECT_EQ(a.now, b.now) << what;
  EXPECT_EQ(a.menu, b.menu) << what;
  EXPECT_EQ(a.view.feedback, b.view.feedback) << what;
  EXPECT_EQ(a.view.tripPlace, b.view.tripPlace) << what;
  EXPECT_EQ(a.view.dueTypes, b.view.dueTypes) << what;
  EXPECT_EQ(a.view.mode, b.view.mode) << what;
  EXPECT_EQ(a.view.showStatus, b.view.showStatus) << what;
  EXPECT_EQ(a.view.paused, b.view.paused) << what;
  EXPECT_EQ(a.view.activity, b.view.activity) << what;
  ASSERT_EQ(a.view.items.size(), b.view.items.size()) << what;
  for (const auto& [type, item] : a.view.items) {
    const auto& other = b.view.items.at(type);
    EXPECT_EQ(item.enabled, other.enabled) << what << " " << type;
    EXPECT_EQ(item.intervalMin, other.intervalMin) << what << " " << type;
    EXPECT_EQ(item.elapsedMs, other.elapsedMs) << what << " " << type;
  }
}

// The tray reads the built snapshot; it must see what the written form says,
// and the partial snapshot built while nothing is shown must serve it alike.
TEST(TrayInputs, FromTheSnapshotAsFromItsWrittenForm) {
  testing::TzGuard tz{"Asia/Shanghai"};
  struct Case {
    std::string what;
    std::function<void(StoreData&)> change;
  };
  const Case cases[] = {
      {"fresh", [](StoreData&) {}},
      {"paused on a trip",
       [](StoreData& d) {
         d.runtime.paused = true;
         d.travel.active.emplace();
         d.travel.active->place.name = "西湖";
         d.settings.desktop.trayShowStatus = false;
       }},
      {"manual session, muted, big cup",
       [](StoreData& d) {
         d.settings.work.mode = WorkMode::manual;
         d.runtime.manualSessionStart = kStart - 60'000;
         d.runtime.muteUntil = kStart + 3'600'000;
         d.settings.care[CareType::water].cupMl = 400;
         d.settings.guideSeconds = 2;
         d.care.items[CareType::eyes].elapsedMs = 50 * 60'000;
       }},
      {"meeting, snoozed",
       [](StoreData& d) {
         d.runtime.meeting = true;
         d.runtime.snoozeUntil = kStart + 600'000;
       }},
  };
  for (const auto& c : cases) {
    StoreData doc = test::working_doc(kStart);
    c.change(doc);
    HostRuntime rt;
    const Snapshot full = build_snapshot(rt, doc, SnapshotEnv{kStart, false, false, true});
    const Snapshot partial = build_snapshot(rt, doc, SnapshotEnv{kStart, false, false, false});
    const TrayInputs fromText = tray_inputs_from_snapshot(json::parse(write_snapshot(full)), std::string("ok"));
    expect_same_tray_inputs(tray_inputs_for(full, std::string("ok")), fromText, c.what + " (full)");
    expect_same_tray_inputs(tray_inputs_for(partial, std::string("ok")), fromText, c.what + " (partial)");
    EXPECT_EQ(partial.cloud.active, full.cloud.active) << c.what;
  }
}

// The block-by-block writer gives the plain writer's bytes, before and after
// the lists change, and reuses nothing stale.
TEST(SnapshotText, WritesWhatTheWriterWritesAsTheListsChange) {
  testing::TzGuard tz{"Asia/Shanghai"};
  StoreData doc = test::working_doc(kStart);
  HostRuntime rt;
  SnapshotText text;
  ordered_json before;
  std::vector<uint64_t> revisions;
  auto check = [&](const std::string& what) {
    const Snapshot s = build_snapshot(rt, doc, SnapshotEnv{kStart, false, false, true});
    const std::string written = text.write(s);
    EXPECT_EQ(written, write_snapshot(s)) << what;
    // A block's revision moves exactly when its text changed; a patch carries those blocks.
    const auto now = ordered_json::parse(written);
    const auto revs = text.revisions();
    ASSERT_EQ(revs.size(), now.size());
    if (!revisions.empty()) {
      const auto patch = ordered_json::parse(text.patch(7, revisions));
      EXPECT_EQ(patch["base"], 7);
      ordered_json held = before;
      held["version"] = 7;
      auto patched = test::apply_snapshot_patch(held, patch);
      ASSERT_TRUE(patched) << what;
      if (!std::ranges::count(patched->keys, "version")) patched->snapshot["version"] = before["version"];
      EXPECT_EQ(patched->snapshot.dump(), now.dump()) << what;
      std::size_t i = 0;
      for (const auto& [key, value] : now.items()) {
        const bool changed = before[key].dump() != value.dump();
        EXPECT_EQ(revs[i] != revisions[i], changed) << what << ": " << key;
        EXPECT_EQ(std::ranges::count(patched->keys, key) == 1, changed) << what << ": " << key;
        ++i;
      }
    }
    before = now;
    revisions = revs;
  };
  check("empty lists");
  CareEvent e;
  e.id = "evt_1";
  e.types = {CareType::water};
  e.confirmedByUser = true;
  e.startTime = e.endTime = e.createdAt = kStart - 60'000;
  e.amountMl = 250;
  doc.events.push_back(e);
  check("one event");
  check("the same again");
  doc.events.back().note = "温水 \"好喝\"";  // changed in place, same length
  check("an edited event");
  doc.segments.push_back(ActivitySegment{"seg_1", kStart - 1000, std::nullopt, ActivityState::active});
  check("a segment");
  doc.settings.nickname = "小獭獭";
  check("a new nickname");
  doc.events.clear();
  check("no events again");
}

}  // namespace
}  // namespace tide
