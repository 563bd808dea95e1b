#include "host/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/care/quiet.h"
#include "host/emit.h"
#include "host/secrets.h"
#include "host/settings/settings_ops.h"
#include "support/odd_objects.h"
#include "test_host.h"

namespace tide {
namespace {

using nlohmann::json;
constexpr int64_t kNow = 1'765'000'000'000;

TEST(HostStart, RuntimeStartValues) {
  test::TestHost t(kNow);
  auto lock = t.host->lock_runtime();
  const auto& rt = t.host->rt();
  EXPECT_EQ(rt.promptGraceUntil, kNow + 180'000);
  EXPECT_EQ(rt.proactiveNotBefore, kNow + 10'000);
  EXPECT_EQ(rt.memoryRefreshTriedAt, kNow);
  EXPECT_TRUE(rt.backup.writable);
  EXPECT_EQ(rt.backup.schema, 3u);
  EXPECT_EQ(rt.cloudCorner, CloudPosition::bottomRight);
  EXPECT_EQ(rt.moment.timingCue, "steady");
  EXPECT_EQ(rt.moment.restHint, "stretch");
  EXPECT_TRUE(rt.dailyCheckArmed);
  EXPECT_EQ(rt.snapshotCount, 0u);
  EXPECT_TRUE(std::filesystem::exists(t.data_file()));  // the new client id was saved
}

// The bodies of the notifications the shell was asked to show.
std::vector<std::string> notifications(FakeShell& shell) {
  std::vector<std::string> out;
  for (const auto& op : shell.ops())
    if (op["op"] == "notification") out.push_back(op["body"].get<std::string>());
  return out;
}

TEST(MutationProtocol, AFailedSaveKeepsTheChangeRefusesTheNextAndAThrowPutsTheDocumentBack) {
  test::TestHost t(kNow);
  std::string before = test::read_all(t.data_file());
  std::vector<bool> writableSent;
  std::vector<json> saveStates;
  t.shell.set_event_sink([&](std::string_view name, auto, std::string_view payload) {
    auto j = json::parse(payload);
    if (name == kSaveStateEvent) saveStates.push_back(j["failure"]);
    if (j.contains("blocks")) j = j["blocks"];  // a patch against what the page holds
    if (j.contains("backup")) writableSent.push_back(j["backup"]["writable"].get<bool>());
  });
  (void)t.shell.ensure_main_window();
  std::filesystem::create_directory(t.dir.path() / "tide-well.tmp");
  ASSERT_TRUE(mutate_document(*t.host, [](StoreData& d) {
    d.runtime.paused = true;
    d.goals.push_back(Goal{});
  }));
  EXPECT_EQ(test::read_all(t.data_file()), before);
  const std::string refusal =
      "保存失败，未写入：写入失败：目标是一个文件夹（" + (t.dir.path() / "tide-well.tmp").string() + "）";
  auto refused = mutate_document(*t.host, [](StoreData& d) { d.goals.clear(); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), refusal);
  {
    auto doc = t.host->lock_store();
    EXPECT_TRUE(doc->runtime.paused);
    EXPECT_EQ(doc->goals.size(), 1u);
  }
  {
    auto lock = t.host->lock_runtime();
    EXPECT_FALSE(t.host->rt().backup.writable);
    EXPECT_EQ(t.host->rt().backup.saveFailure, refusal);
  }
  EXPECT_EQ(writableSent, std::vector<bool>{false});  // the page is told at once
  EXPECT_EQ(saveStates, std::vector<json>{json(refusal)});
  // A window is shown: the page says it, the desktop does not notify.
  EXPECT_TRUE(notifications(t.shell).empty());
  std::filesystem::remove(t.dir.path() / "tide-well.tmp");
  ASSERT_TRUE(t.host->store().flush());
  EXPECT_TRUE(json::parse(test::read_all(t.data_file()))["runtime"]["paused"].get<bool>());
  EXPECT_EQ(writableSent, (std::vector<bool>{false, true}));
  EXPECT_EQ(saveStates, (std::vector<json>{json(refusal), json()}));

  EXPECT_THROW(mutate_document(*t.host,
                               [](StoreData& d) {
                                 d.runtime.paused = false;
                                 throw std::runtime_error("boom");
                               }),
               std::runtime_error);
  {
    auto doc = t.host->lock_store();
    EXPECT_TRUE(doc->runtime.paused);
  }
  auto lock = t.host->lock_runtime();
  EXPECT_TRUE(t.host->rt().backup.writable);
  EXPECT_FALSE(t.host->rt().backup.saveFailure);
}

TEST(MutationProtocol, WithNoWindowShownAFailingSaveIsNotifiedOnce) {
  test::TestHost t(kNow);
  std::filesystem::create_directory(t.dir.path() / "tide-well.tmp");
  ASSERT_TRUE(mutate_document(*t.host, [](StoreData& d) { d.runtime.paused = true; }));
  ASSERT_FALSE(t.host->store().wait_saved());
  EXPECT_FALSE(mutate_document(*t.host, [](StoreData& d) { d.runtime.paused = false; }));
  ASSERT_FALSE(t.host->store().flush());
  EXPECT_EQ(notifications(t.shell), std::vector<std::string>{"保存失败，未写入：写入失败：目标是一个文件夹（" +
                                                             (t.dir.path() / "tide-well.tmp").string() + "）"});
}

TEST(DeleteData, AllLeavesNoCopyOfTheDayBesideTheDataFile) {
  test::TestHost t(kNow);
  // What meters saves cut short by a kill left: the fixed temporary file and
  // an earlier version's randomly named one, each a copy of the user's day.
  const auto dir = t.dir.path();
  std::ofstream(dir / "tide-well.meters.tmp") << R"({"segments":["seg_1"]})";
  std::ofstream(dir / ".tide-well.meters.json.k2PzQ7") << R"({"segments":["seg_1"]})";
  std::ofstream(dir / "tide-well.meters.json") << R"({"segments":["seg_1"]})";
  ASSERT_TRUE(delete_data_apply(*t.host, "all"));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"tide-well.json"});
}

TEST(QuietModes, SnoozeKeepsTheRecommendedTypeAndRefocuses) {
  test::TestHost t(kNow);
  {
    auto lock = t.host->lock_runtime();
    CarePrompt p;
    p.id = "prompt_9";
    p.types = {CareType::water, CareType::eyes};
    p.recommended = CareType::eyes;
    p.at = kNow;
    t.host->rt().prompt = p;
    t.host->rt().previousAppPid = 4242;
  }
  auto r = apply_snooze(*t.host, 30);
  ASSERT_TRUE(r) << r.error();
  const auto& rt = r->snapshot.runtime;
  EXPECT_EQ(rt.snoozeUntil, kNow + 1'800'000);
  EXPECT_EQ(rt.lastProactiveAt, kNow + 900'000);
  EXPECT_EQ(rt.pendingTypes, std::vector<CareType>{CareType::eyes});
  EXPECT_FALSE(r->snapshot.prompt.has_value());
  {
    auto doc = t.host->lock_store();
    EXPECT_EQ(doc->rhythm.lastNotifyAt, kNow + 1'800'000);
  }
  auto ops = t.shell.ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back()["op"], "refocus_previous_app");
  EXPECT_EQ(ops.back()["pid"], 4242);
  auto lock = t.host->lock_runtime();
  EXPECT_FALSE(t.host->rt().previousAppPid.has_value());
}

TEST(QuietModes, ResumeEndsEverythingButTheManualSessionAndRaisesTheGrace) {
  test::TestHost t(kNow);
  ASSERT_TRUE(apply_manual_session(*t.host, true));
  ASSERT_TRUE(apply_paused(*t.host, true));
  ASSERT_TRUE(apply_meeting(*t.host, true, 90u));
  t.clock->advance(600'000);  // past the start grace
  {
    auto lock = t.host->lock_runtime();
    t.host->rt().prompt = CarePrompt{};
  }
  auto r = apply_resume_all(*t.host);
  ASSERT_TRUE(r);
  const auto& rt = r->snapshot.runtime;
  EXPECT_FALSE(rt.paused);
  EXPECT_FALSE(rt.meeting);
  EXPECT_FALSE(rt.meetingUntil);
  EXPECT_EQ(rt.manualSessionStart, kNow);
  EXPECT_TRUE(r->snapshot.prompt.has_value());  // the pending prompt stays
  auto lock = t.host->lock_runtime();
  EXPECT_EQ(t.host->rt().promptGraceUntil, kNow + 600'000 + 60'000);
}

TEST(Emission, EveryEmissionBumpsTheVersionAndReadingDoesNot) {
  test::TestHost t(kNow);
  ASSERT_TRUE(t.shell.ensure_main_window());
  std::vector<std::string> names, payloads;
  t.shell.set_event_sink([&](std::string_view name, auto target, std::string_view payload) {
    EXPECT_EQ(target, std::optional<std::string_view>("main"));
    names.emplace_back(name);
    payloads.emplace_back(payload);
  });
  auto a = emit_snapshot(*t.host);
  auto b = host_snapshot(*t.host);
  auto c = emit_snapshot(*t.host);
  EXPECT_EQ(a.snapshot.version, 1u);
  EXPECT_EQ(b.snapshot.version, 1u);
  EXPECT_EQ(c.snapshot.version, 2u);
  // The page is sent the whole first snapshot, then what changed since it.
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(names, (std::vector<std::string>{"tide://snapshot", "tide://snapshot-patch"}));
  EXPECT_EQ(payloads[0], a.json);
  const auto patch = nlohmann::json::parse(payloads[1]);
  EXPECT_EQ(patch["base"], 1);
  EXPECT_EQ(patch["blocks"]["version"], 2);
}

// Freed pages are handed back once a mebibyte of transient text (saves of the
// document, whole snapshots written for a reply or a page) piled up, one tick
// after it was seen (a reply's text is freed where it is delivered, later),
// once, and not on ticks that wrote none: patches to a page that holds the
// last snapshot write no whole text.
TEST(HeapRelease, IsDueTheTickAfterAMebibyteOfSavedOrWrittenTextPiledUp) {
  test::TestHost t(kNow);
  Host& host = *t.host;
  Store& store = host.store();
  auto tick = [&host, &store] { return host.heapRelease.release_if_due(store.bytes_saved()); };
  ASSERT_TRUE(t.shell.ensure_main_window());
  (void)emit_snapshot(host);  // the page's first: whole
  // Whatever the start wrote is released, once enough piles up.
  auto settle = [&] {
    bool released = false;
    for (int i = 0; i < 1000 && !released; ++i) {
      released = tick();
      if (!released) (void)host_snapshot(host);
    }
    ASSERT_TRUE(released);
    EXPECT_FALSE(tick());
  };
  settle();

  auto save = [&store] {
    auto doc = store.lock();
    ASSERT_TRUE(store_save(store, *doc));
  };
  const auto before = store.bytes_saved();
  save();
  EXPECT_EQ(store.bytes_saved() - before, std::filesystem::file_size(t.data_file()));
  while (store.bytes_saved() - before < HeapRelease::kThreshold) save();
  EXPECT_FALSE(tick());  // seen
  EXPECT_TRUE(tick());   // released
  EXPECT_FALSE(tick());

  settle();
  std::uint64_t written = 0;
  while (written < HeapRelease::kThreshold) written += host_snapshot(host).json.size();
  EXPECT_FALSE(tick());
  EXPECT_TRUE(tick());

  settle();
  for (int i = 0; i < 200; ++i) {
    (void)emit_snapshot(host, "", false);  // as the tick emits: no reply
    ASSERT_FALSE(tick()) << i;
  }
}

TEST(OpenMain, NavigatesAnOpenWindowOrLeavesTheRoute) {
  test::TestHost t(kNow);
  std::vector<std::pair<std::string, std::string>> navs;
  t.shell.set_event_sink([&](std::string_view name, auto target, std::string_view payload) {
    if (name == "tide://navigate") navs.emplace_back(std::string(target.value_or("*")), std::string(payload));
  });
  ASSERT_TRUE(open_main(*t.host, std::string("settings"), std::string("")));
  EXPECT_TRUE(navs.empty());
  {
    auto lock = t.host->lock_runtime();
    ASSERT_TRUE(t.host->rt().pendingRoute);
    EXPECT_EQ(t.host->rt().pendingRoute->page, "settings");
    EXPECT_FALSE(t.host->rt().pendingRoute->param);
  }
  ASSERT_TRUE(open_main(*t.host, std::string("settings"), std::string("")));
  ASSERT_EQ(navs.size(), 1u);
  EXPECT_EQ(navs[0].first, "main");
  EXPECT_EQ(navs[0].second, R"({"page":"settings","param":null})");
  ASSERT_TRUE(open_main(*t.host, std::nullopt, std::nullopt));
  EXPECT_EQ(navs.size(), 1u);
}

TEST(WriteProbe, AnswersWhetherTheFolderTakesAFile) {
  test::TempDir dir;
  EXPECT_TRUE(write_probe(dir.path() / "a" / "b" / "tide-well.json"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a" / "b" / ".tide-well-write-probe"));
  // A file where the folder should be.
  { std::ofstream(dir.path() / "blocked") << "x"; }
  EXPECT_FALSE(write_probe(dir.path() / "blocked" / "tide-well.json"));
}

// Whatever stands at the probe's name makes way and is never opened (a FIFO
// there held the start); the answer is the folder's.
TEST(WriteProbe, OddObjectsAtItsNameNeitherHoldNorMisleadIt) {
  for (const auto& odd : test::odd_objects()) {
    SCOPED_TRACE(odd.what);
    test::TempDir dir;
    const auto probe = dir.path() / ".tide-well-write-probe";
    ASSERT_TRUE(test::plant_odd_object(probe, odd.kind));
    EXPECT_TRUE(write_probe(dir.path() / "tide-well.json"));
    EXPECT_TRUE(test::odd_object_kept_aside(probe, odd.kind));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(probe)));
  }
}

}  // namespace
}  // namespace tide

namespace tide {
namespace {

TEST(OperationIds, TheRingKeepsTheNewest64) {
  HostRuntime rt;
  for (int i = 1; i <= 65; ++i) remember_recent_operation(rt, "op_" + std::to_string(i));
  ASSERT_EQ(rt.recentOperationIds.size(), 64u);
  EXPECT_EQ(rt.recentOperationIds.front(), "op_2");
  EXPECT_EQ(rt.recentOperationIds.back(), "op_65");
}

TEST(Secrets, TheMaskKeepsTheStoredSecret) {
  AiSettings stored;
  stored.apiKey = "sk-1";
  stored.agentToken = "tok";
  AiSettings incoming = stored;
  incoming.apiKey = std::string(kSecretMask);
  incoming.agentToken = "new-token";
  keep_masked_secrets(incoming, stored);
  EXPECT_EQ(incoming.apiKey, "sk-1");
  EXPECT_EQ(incoming.agentToken, "new-token");
  std::string s = "x";
  mask_secret(s);
  EXPECT_EQ(s, "••••••••");
  std::string empty;
  mask_secret(empty);
  EXPECT_EQ(empty, "");
}

// A user name and password in an address: masked for the page, put back
// when the rest of the address comes back unchanged, dropped (with a
// problem naming the field) when it changed.
TEST(Secrets, AddressUserinfoIsMaskedAndKept) {
  AiSettings stored;
  stored.ollamaUrl = "http://alice:s3cret@192.168.1.5:11434";
  stored.agentEndpoint = "https://bob@gw.example/tide-well?x=@y";
  stored.baseUrl = "https://api.example/v1";
  AiSettings shown = stored;
  mask_address_userinfo(shown);
  EXPECT_EQ(shown.ollamaUrl, "http://••••••••@192.168.1.5:11434");
  EXPECT_EQ(shown.agentEndpoint, "https://••••••••@gw.example/tide-well?x=@y");
  EXPECT_EQ(shown.baseUrl, stored.baseUrl);

  AiSettings back = shown;
  EXPECT_TRUE(keep_masked_secrets(back, stored).empty());
  EXPECT_EQ(back.ollamaUrl, stored.ollamaUrl);
  EXPECT_EQ(back.agentEndpoint, stored.agentEndpoint);

  AiSettings moved = shown;
  moved.ollamaUrl = "http://••••••••@192.168.1.6:11434";
  const auto problems = keep_masked_secrets(moved, stored);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, "ai.ollamaUrl");
  EXPECT_EQ(moved.ollamaUrl, "http://192.168.1.6:11434");
  EXPECT_EQ(moved.agentEndpoint, stored.agentEndpoint);
}

// However the login is written, if a request would send it the page never
// sees it, and the masked address brings it back unchanged.
TEST(Secrets, EveryFormOfAddressLoginIsMasked) {
  for (const char* address : {"http://alice:s3cret@nas.lan", "http:/alice:s3cret@nas.lan",
                              "http:///alice:s3cret@nas.lan", "http://alice:s3c\\ret@nas.lan"}) {
    SCOPED_TRACE(address);
    AiSettings stored;
    stored.ollamaUrl = address;
    AiSettings shown = stored;
    mask_address_userinfo(shown);
    EXPECT_EQ(shown.ollamaUrl.find("alice"), std::string::npos) << shown.ollamaUrl;
    EXPECT_EQ(shown.ollamaUrl.find("s3c"), std::string::npos) << shown.ollamaUrl;
    EXPECT_NE(shown.ollamaUrl.find("••••••••@nas.lan"), std::string::npos) << shown.ollamaUrl;
    EXPECT_TRUE(keep_masked_secrets(shown, stored).empty());
    EXPECT_EQ(shown.ollamaUrl, address);
  }
}

}  // namespace
}  // namespace tide
