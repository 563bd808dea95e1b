// What a page receives for a command: a page that names the snapshot it
// holds is answered with what changed since, and what it holds after taking
// the events and the reply is the whole snapshot, byte for byte. A real host
// on a temporary data folder, called through the dispatcher; the page is
// played as the page's bridge plays it.
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "core/schedule.h"
#include "host/emit.h"
#include "host/task_pool.h"
#include "host/test_docs.h"
#include "host/test_host.h"
#include "support/snapshot_patch.h"
#include "testing/sample_records.h"

namespace tide {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr int64_t kNow = 1'765'000'000'000;

std::optional<ordered_json> apply_patch(const ordered_json& held, const ordered_json& patch) {
  auto patched = test::apply_snapshot_patch(held, patch);
  if (!patched) return std::nullopt;
  return std::move(patched->snapshot);
}

bool is_patch(const ordered_json& v) { return v.is_object() && v.contains("base") && !v.contains("version"); }

StoreData seeded() {
  StoreData d = test::working_doc(kNow - 90LL * 86'400'000);
  // Two months of records before now, so that a reply has a long list to leave out.
  for (int i = 0; i < 2'000; ++i) d.events.push_back(sample_care_event(kNow - 60LL * 86'400'000 + i * 2'400'000LL, i));
  d.ledger.push_back(RewardEntry{"seed", RewardKind::energy, 200, "", kNow - 86'400'000});
  d.travel.home = test::manual_home("上海", 31.2, 121.4);
  d.travel.candidates.push_back(
      PlaceSnapshot{"osm", "node/88", "江边", "water", 31.25, 121.5, std::nullopt, std::string("中国")});
  return d;
}

class PageReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    t.shell.set_event_sink(
        [this](std::string_view name, std::optional<std::string_view> target, std::string_view payload) {
          if (target != std::optional<std::string_view>("main")) return;
          if (name == "tide://snapshot") {
            held = ordered_json::parse(payload);
          } else if (name == "tide://snapshot-patch" && held) {
            if (auto next = apply_patch(*held, ordered_json::parse(payload))) held = std::move(next);
          }
        });
    ASSERT_TRUE(show_main_window(*t.host));
    (void)emit_snapshot(*t.host);
    ASSERT_TRUE(held);
  }

  // The command as the page sends it; answers the reply's text and whether it was taken.
  struct Sent {
    bool ok = false;
    std::string text;   // what the page received
    std::string whole;  // the whole snapshot the command answered
  };
  Sent invoke(const std::string& name, json args = json::object()) {
    if (held) args[std::string(kHeldSnapshotKey)] = (*held)["version"].get<uint64_t>();
    CommandEnv env;
    env.host = t.host;
    env.app = &t.shell;
    Dispatcher d(env, pool);
    CommandReply got{false, "\"no reply\""};
    EXPECT_TRUE(d.invoke(Call{name, std::move(args), false, {}}, [&](CommandReply r) { got = std::move(r); }));
    pool.drain();
    Sent sent{got.ok, got.json, !got.patch ? got.json : !got.wholeSnapshot.empty() ? got.wholeSnapshot : whole_now()};
    if (!got.ok) return sent;
    // The bridge: a patch for what it holds is applied; one it has passed already is done.
    const ordered_json reply = ordered_json::parse(got.json);
    if (is_patch(reply)) {
      EXPECT_TRUE(held) << name << ": a patch for a page that names nothing";
      if (!held) return sent;
      if (auto next = apply_patch(*held, reply)) {
        held = std::move(next);
      } else {
        const uint64_t to = reply["blocks"].contains("version") ? reply["blocks"]["version"].get<uint64_t>()
                                                                : reply["base"].get<uint64_t>();
        EXPECT_LE(to, (*held)["version"].get<uint64_t>()) << name << ": a patch the page cannot use";
      }
    } else if (reply.is_object() && reply.contains("version")) {
      if (!held || reply["version"].get<uint64_t>() > (*held)["version"].get<uint64_t>()) held = reply;
    }
    return sent;
  }

  // What a page that asks for the whole snapshot now receives.
  std::string whole_now() { return host_snapshot(*t.host).json; }

  test::TestHost t{kNow, seeded()};
  TaskPool pool{2};
  std::optional<ordered_json> held;
};

TEST_F(PageReplies, APageThatAppliesTheRepliesHoldsTheWholeSnapshot) {
  // A second data folder whose export is imported below.
  test::TestHost other{kNow, test::working_doc(kNow - 86'400'000)};
  {
    CommandEnv env;
    env.host = other.host;
    env.app = &other.shell;
    Dispatcher d(env, pool);
    CommandReply r;
    d.invoke(Call{"confirm_care", json{{"types", {"eyes"}}}, false, {}}, [&](CommandReply x) { r = std::move(x); });
    ASSERT_TRUE(r.ok) << r.json;
    other.shell.queue_dialog_answer((t.dir.path() / "other.json").string());
    d.invoke(Call{"export_data", json::object(), false, {}}, [&](CommandReply x) { r = std::move(x); });
    pool.drain();
    ASSERT_TRUE(r.ok) << r.json;
  }
  const std::string today = logical_day_key(kNow, 4);
  struct Step {
    std::string what;
    std::function<Sent()> run;
    bool patch;  // the page is answered with a patch, not the whole
  };
  auto goal_id = [&] { return (*held)["goals"].back()["id"].get<std::string>(); };
  const Step steps[] = {
      {"water",
       [&] {
         return invoke("confirm_care", {{"types", {"water"}}, {"amountMl", 250u}});
       },
       true},
      {"undo", [&] { return invoke("undo_last"); }, true},
      {"water again",
       [&] {
         return invoke("confirm_care", {{"types", {"water"}}, {"amountMl", 300u}});
       },
       true},
      {"note",
       [&] {
         return invoke("reflection_save", {{"date", today}, {"text", "下午散了步"}, {"mood", "good"}});
       },
       true},
      {"goal",
       [&] {
         return invoke("goal_add", {{"text", "多走路"}});
       },
       true},
      {"goal ticked",
       [&] {
         return invoke("goal_done", {{"id", goal_id()}, {"done", true}});
       },
       true},
      {"trip start",
       [&] {
         return invoke("travel_start", {{"placeId", "osm:node/88"}});
       },
       true},
      {"import",
       [&] {
         t.shell.queue_dialog_answer((t.dir.path() / "other.json").string());
         EXPECT_TRUE(invoke("import_preview").ok);
         return invoke("import_commit", {{"mode", "merge"}});
       },
       true},
      {"a failed send",
       [&] {
         t.shell.fail_emits("main", true);
         Sent s = invoke("confirm_care", {{"types", {"movement"}}});
         t.shell.fail_emits("main", false);
         return s;
       },
       true},
      {"after a failed send",
       [&] {
         return invoke("confirm_care", {{"types", {"eyes"}}});
       },
       true},
      {"a reload",
       [&] {
         t.shell.reload_page("main");
         held.reset();
         return invoke("confirm_care", {{"types", {"water"}}, {"amountMl", 200u}});
       },
       false},
      {"after a reload",
       [&] {
         return invoke("goal_done", {{"id", goal_id()}, {"done", false}});
       },
       true},
  };
  for (const auto& step : steps) {
    t.clock->advance(120'000);
    const Sent sent = step.run();
    ASSERT_TRUE(sent.ok) << step.what << ": " << sent.text;
    ASSERT_TRUE(held) << step.what;
    EXPECT_EQ(is_patch(ordered_json::parse(sent.text)), step.patch) << step.what;
    // What the page holds is the command's whole snapshot, and what a page
    // that asks for the whole receives now.
    EXPECT_EQ(held->dump(), ordered_json::parse(sent.whole).dump()) << step.what;
    EXPECT_EQ(held->dump(), ordered_json::parse(whole_now()).dump()) << step.what;
    if (step.patch && step.what != "import") {
      // Proportional to the change: the two months of records are not in it.
      EXPECT_LT(sent.text.size(), sent.whole.size() / 10) << step.what;
      EXPECT_EQ(sent.text.find("\"evt_" + std::to_string(kNow - 60LL * 86'400'000) + "_0\""), std::string::npos)
          << step.what;
    }
  }
}

// A page that names a snapshot the host cannot vouch for (never sent, or
// long gone) is answered with the whole.
TEST_F(PageReplies, AnUnknownSnapshotIsAnsweredWhole) {
  held->operator[]("version") = 999;
  const Sent sent = invoke("confirm_care", {{"types", {"water"}}});
  ASSERT_TRUE(sent.ok);
  EXPECT_FALSE(is_patch(ordered_json::parse(sent.text)));
  EXPECT_EQ(sent.text, sent.whole);
}

// A window whose page shows none of the record lists (the cloud) is sent
// them empty, whole or patched, event or reply; the main window beside it
// is sent them as before.
TEST(PagesWithoutRecords, AreSentTheSnapshotWithEmptyRecordLists) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  test::TestHost t{kNow, seeded(), std::nullopt, {"cloud"}};
  TaskPool pool{2};
  std::map<std::string, ordered_json> held;
  std::vector<std::string> wholes;  // the windows sent the whole snapshot
  t.shell.set_event_sink([&](std::string_view name, std::optional<std::string_view> target, std::string_view payload) {
    if (!target) return;
    const std::string label(*target);
    if (name == "tide://snapshot") {
      wholes.push_back(label);
      held[label] = ordered_json::parse(payload);
    } else if (name == "tide://snapshot-patch" && held.contains(label)) {
      const auto patch = ordered_json::parse(payload);
      EXPECT_TRUE(label == "main" || !patch.contains("splices")) << payload;
      auto next = apply_patch(held[label], patch);
      ASSERT_TRUE(next) << label;
      held[label] = std::move(*next);
    }
  });
  ASSERT_TRUE(show_main_window(*t.host));
  WindowOptions cloud;
  cloud.label = "cloud";
  cloud.url = "index.html#cloud";
  ASSERT_TRUE(t.shell.build_window(cloud));
  ASSERT_TRUE(t.shell.show_window("cloud", false));
  static constexpr const char* kLists[] = {"events", "segments", "goals", "reflections"};
  auto without_lists = [](ordered_json s) {
    for (const char* key : kLists) s[key] = ordered_json::array();
    return s;
  };
  auto call = [&](const std::string& page, const std::string& name, json args) {
    args[std::string(kHeldSnapshotKey)] = held.at(page)["version"].get<uint64_t>();
    CommandEnv env;
    env.host = t.host;
    env.app = &t.shell;
    Dispatcher d(env, pool);
    CommandReply got{false, "\"no reply\""};
    EXPECT_TRUE(d.invoke(Call{name, std::move(args), false, page}, [&](CommandReply r) { got = std::move(r); }));
    pool.drain();
    EXPECT_TRUE(got.ok) << got.json;
    return got;
  };

  (void)emit_snapshot(*t.host);
  ASSERT_TRUE(held.contains("main") && held.contains("cloud"));
  EXPECT_EQ(held["main"]["events"].size(), 2'000u);
  EXPECT_EQ(held["cloud"].dump(), without_lists(held["main"]).dump());

  // A record added from each page: the cloud's reply and events carry none of the lists.
  const CommandReply fromCloud = call("cloud", "confirm_care", {{"types", {"water"}}, {"amountMl", 250u}});
  EXPECT_TRUE(fromCloud.patch);
  EXPECT_EQ(fromCloud.json.find("splices"), std::string::npos);
  (void)call("main", "goal_add", {{"text", "多走路"}});
  t.clock->advance(60'000);
  (void)emit_snapshot(*t.host, {}, false);
  const std::string whole = host_snapshot(*t.host).json;
  EXPECT_EQ(held["main"].dump(), ordered_json::parse(whole).dump());
  EXPECT_EQ(held["main"]["events"].size(), 2'001u);
  EXPECT_EQ(held["cloud"].dump(), without_lists(held["main"]).dump());

  // Asked whole by the cloud's page as it starts again (or after a patch it could not use).
  t.shell.reload_page("cloud");
  CommandEnv env;
  env.host = t.host;
  Dispatcher d(env, pool);
  CommandReply asked;
  d.invoke(Call{"get_snapshot", json::object(), false, "cloud"}, [&](CommandReply r) { asked = std::move(r); });
  EXPECT_EQ(ordered_json::parse(asked.json).dump(), without_lists(ordered_json::parse(whole)).dump());
  // What a page was answered whole it holds: the next emission patches it
  // rather than sending the whole again (a page that starts asks first).
  held["cloud"] = ordered_json::parse(asked.json);
  wholes.clear();
  t.clock->advance(60'000);
  (void)emit_snapshot(*t.host, {}, false);
  EXPECT_EQ(wholes, std::vector<std::string>{});
  EXPECT_EQ(held["cloud"].dump(), without_lists(held["main"]).dump());

  // Shown again after hiding: the whole snapshot, still without the lists.
  ASSERT_TRUE(t.shell.hide_window("cloud"));
  (void)emit_snapshot(*t.host);
  held.erase("cloud");
  ASSERT_TRUE(t.shell.show_window("cloud", false));
  (void)emit_snapshot(*t.host);
  ASSERT_TRUE(held.contains("cloud"));
  EXPECT_EQ(held["cloud"].dump(), without_lists(held["main"]).dump());
}

}  // namespace
}  // namespace tide
