#include "host/snapshot/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/snapshot/cloud_view.h"
#include "support/harness_process.h"

namespace tide {
namespace {

using nlohmann::ordered_json;

// Other tests may change the zone; every test here pins its own.
void pin_zone() {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
}
struct PinAtStart {
  PinAtStart() { pin_zone(); }
};
const PinAtStart kPinned;  // for kNow below

int64_t local_ms(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

// Friday 2026-12-11 15:30 in Shanghai.
const int64_t kNow = local_ms(2026, 12, 11, 15, 30);

CareEvent water_event(std::string id, int64_t at, uint32_t ml) {
  CareEvent e;
  e.id = std::move(id);
  e.types = {CareType::water};
  e.confirmedByUser = true;
  e.confirmation = "manual";
  e.startTime = at;
  e.endTime = at;
  e.amountMl = ml;
  e.createdAt = at;
  e.rewardGranted = true;
  return e;
}

// A fixed document with something in most blocks.
StoreData fixed_document() {
  StoreData d = default_store_data(kNow - 86'400'000);
  d.onboardingDone = true;
  d.settings.ai.apiKey = "sk-very-secret";
  d.settings.nickname = "小水獭\"测试\"";
  d.events.push_back(water_event("evt_1", kNow - 3'600'000, 250));
  d.events.push_back(water_event("evt_0", kNow - 86'400'000, 300));  // yesterday
  RewardEntry r;
  r.id = "evt_1:water:energy";
  r.kind = RewardKind::energy;
  r.amount = 4;
  r.sourceEventId = "evt_1";
  r.createdAt = kNow - 3'600'000;
  d.ledger.push_back(r);
  r.id = "evt_1:water:bond";
  r.kind = RewardKind::bond;
  r.amount = 1;
  d.ledger.push_back(r);
  ActivitySegment s;
  s.id = "seg_1";
  s.start = kNow - 2'000'000;
  s.end = std::nullopt;
  s.state = ActivityState::active;
  d.segments.push_back(s);
  d.runtime.activity = ActivityState::active;
  d.runtime.expression = "water";
  Goal g;
  g.id = "goal_1";
  g.text = "每天喝够水";
  g.createdAt = kNow - 10'000;
  g.updatedAt = kNow - 10'000;
  g.scope = "day";
  d.goals.push_back(g);
  Discovery disc;
  disc.id = "souv_stage_0";
  disc.kind = "souvenir";
  disc.title = "一枚小贝壳";
  disc.text = "它说要留着。";
  disc.at = kNow - 5'000;
  d.discoveries.push_back(disc);
  d.activeJourneyId = "stage_0";
  d.journeyIdentityResolved = false;
  return d;
}

HostRuntime fixed_runtime() {
  HostRuntime rt = new_host_runtime(kNow - 600'000, true, 3, std::nullopt);
  rt.snapshotCount = 7;
  rt.presence.idleValid = true;
  rt.moment.visualLoad = std::nanf("");
  rt.moment.cognitiveLoad = 0.1f;
  CarePrompt p;
  p.id = "prompt_1";
  p.kinds = {"due"};
  p.types = {CareType::water};
  p.recommended = CareType::water;
  p.at = kNow - 1000;
  p.message = "喝口水吧";
  rt.prompt = p;
  rt.cloudCorner = CloudPosition::topRight;
  return rt;
}

std::string golden_path() { return std::string(TIDE_FIXTURES) + "/host/snapshot_golden.json"; }

TEST(SnapshotFormat, MatchesTheGoldenFileByValueAndKeyOrder) {
  pin_zone();
  StoreData doc = fixed_document();
  HostRuntime rt = fixed_runtime();
  Snapshot s = build_snapshot(rt, doc, SnapshotEnv{kNow, false, false});
  std::string text = write_snapshot(s);
  auto got = ordered_json::parse(text);
  if (std::getenv("TIDE_UPDATE_GOLDEN")) std::ofstream(golden_path()) << got.dump(2) << "\n";
  auto want = ordered_json::parse(test::read_all(golden_path()));
  EXPECT_EQ(got, want) << text;  // ordered: equal values with equal key order
  // Compact: the writer's text is the compact dump of the same tree.
  EXPECT_EQ(text, want.dump());
  // The writer that reuses the record lists' text gives the same bytes, first
  // and again.
  SnapshotText reused;
  EXPECT_EQ(reused.write(s), want.dump());
  EXPECT_EQ(reused.write(s), want.dump());
}

TEST(SnapshotFormat, KeepsKeysAndMasksSecrets) {
  pin_zone();
  StoreData doc = fixed_document();
  doc.settings.ai.agentToken = "";
  HostRuntime rt = fixed_runtime();
  auto j = ordered_json::parse(write_snapshot(build_snapshot(rt, doc, SnapshotEnv{kNow, false, true})));
  EXPECT_EQ(j["settings"]["ai"]["apiKey"], "••••••••");
  EXPECT_EQ(j["settings"]["ai"]["agentToken"], "");
  EXPECT_TRUE(j["ai"]["contextView"]["vector"]["visualLoad"].is_null());
  EXPECT_FLOAT_EQ(j["ai"]["contextView"]["vector"]["cognitiveLoad"].get<float>(), 0.1f);
  EXPECT_TRUE(j["activeJourneyId"].is_null());
  EXPECT_TRUE(j["journeyIdentityResolved"].get<bool>());
  EXPECT_TRUE(j["capabilities"]["autostart"].get<bool>());
  EXPECT_EQ(j["capabilities"]["detection"], "available");
  EXPECT_EQ(j["water"]["todayMl"], 250);
  EXPECT_EQ(j["pet"]["line"], "要不要陪我喝口水？");
  // The document itself keeps its secret; the snapshot never carries it.
  EXPECT_EQ(doc.settings.ai.apiKey, "sk-very-secret");
  EXPECT_EQ(write_snapshot(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false})).find("sk-very-secret"),
            std::string::npos);
}

// A login written into an address in any form libcurl would send stays out
// of the snapshot.
TEST(SnapshotFormat, MasksEveryFormOfAddressLogin) {
  pin_zone();
  StoreData doc = fixed_document();
  HostRuntime rt = fixed_runtime();
  for (const char* address : {"http://alice:s3cret@nas.lan", "http:/alice:s3cret@nas.lan",
                              "http:///alice:s3cret@nas.lan", "http://alice:s3c\\ret@nas.lan"}) {
    SCOPED_TRACE(address);
    doc.settings.ai.ollamaUrl = address;
    const std::string text = write_snapshot(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false}));
    EXPECT_EQ(text.find("alice"), std::string::npos);
    EXPECT_EQ(text.find("s3c"), std::string::npos);
    EXPECT_NE(text.find("••••••••@nas.lan"), std::string::npos);
  }
}

TEST(SnapshotBuild, PetLineAfterACharge) {
  pin_zone();
  struct Case {
    std::string expression;
    int64_t chargeAge;  // -1: no charge
    bool celebrated;
    std::string pose, line;
  };
  const Case cases[] = {
      {"", -1, false, "calm", "今天也一起慢慢来。"},
      {"quiet", 1000, true, "quiet", "本轮关怀已补齐。"},
      {"quiet", 1000, false, "quiet", "已记录，舒服地伸展一下。"},
      {"quiet", 1001, true, "quiet", "安静陪着你。"},
      {"quiet", 0, false, "quiet", "已记录，舒服地伸展一下。"},
      {"need", 10, true, "need", "等你一起休息一下。"},
  };
  for (const auto& c : cases) {
    StoreData doc = fixed_document();
    doc.runtime.expression = c.expression;
    HostRuntime rt = fixed_runtime();
    if (c.chargeAge >= 0) {
      rt.charge = CareCharge{};
      rt.charge->eventId = "evt_1";
      rt.charge->types = {CareType::water};
      rt.charge->at = kNow - c.chargeAge;
    }
    if (c.celebrated) rt.celebration = Celebration{"evt_1", kNow};
    Snapshot s = build_snapshot(rt, doc, SnapshotEnv{kNow, false, false});
    EXPECT_EQ(s.pet.pose, c.pose) << c.expression << " " << c.chargeAge;
    EXPECT_EQ(s.pet.line, c.line) << c.expression << " " << c.chargeAge;
  }
}

TEST(SnapshotBuild, StreakLevelsAndWaterDays) {
  pin_zone();
  struct Case {
    int64_t streak;
    ActivityState lastState;
    int64_t wantStreak;
    uint32_t level;
  };
  const Case cases[] = {
      {1'800'000, ActivityState::active, 1'800'000, 1}, {1'799'999, ActivityState::active, 1'799'999, 0},
      {3'000'000, ActivityState::active, 3'000'000, 2}, {6'000'000, ActivityState::active, 6'000'000, 4},
      {4'500'000, ActivityState::active, 4'500'000, 3}, {5'000'000, ActivityState::idle, 0, 0},
  };
  for (const auto& c : cases) {
    StoreData doc = fixed_document();
    doc.segments.clear();
    ActivitySegment a;  // two active segments in a row count together
    a.id = "a";
    a.start = kNow - c.streak;
    a.end = kNow - c.streak / 2;
    a.state = ActivityState::active;
    ActivitySegment b = a;
    b.id = "b";
    b.start = kNow - c.streak / 2;
    b.end = std::nullopt;
    b.state = c.lastState;
    doc.segments = {a, b};
    HostRuntime rt = fixed_runtime();
    Snapshot s = build_snapshot(rt, doc, SnapshotEnv{kNow, false, false});
    EXPECT_EQ(s.rhythm.currentStreakMs, c.wantStreak) << c.streak;
    EXPECT_EQ(s.rhythm.level, c.level) << c.streak;
  }

  // With the cut-off at 2, water at 01:00 belongs to the day before.
  StoreData doc = fixed_document();
  doc.settings.work.dayCutoffHour = 2;
  doc.events = {water_event("late", local_ms(2026, 12, 11, 1, 0), 200),
                water_event("early", local_ms(2026, 12, 11, 2, 0), 300)};
  doc.settings.care.erase(CareType::water);
  HostRuntime rt = fixed_runtime();
  Snapshot s = build_snapshot(rt, doc, SnapshotEnv{kNow, false, false});
  EXPECT_EQ(s.water.todayMl, 300u);
  EXPECT_EQ(s.water.goalMl, 1700u);
}

TEST(SnapshotBuild, EveningHourAcrossTheCutOff) {
  pin_zone();
  struct Case {
    int h, mi;
    bool want;
  };
  const Case cases[] = {{23, 0, true}, {1, 30, true}, {20, 59, false}, {21, 0, true}, {2, 0, false}};
  for (const auto& c : cases)
    EXPECT_EQ(evening_hour_reached(local_ms(2026, 12, 11, c.h, c.mi), 21, 2), c.want) << c.h << ":" << c.mi;
}

TEST(SnapshotBuild, CloudAndReceiptStates) {
  pin_zone();
  StoreData doc = fixed_document();
  HostRuntime rt = fixed_runtime();
  EXPECT_TRUE(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false}).cloud.active);
  rt.restActive = true;
  EXPECT_FALSE(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false}).cloud.active);
  rt.cloudShown = true;
  rt.cloudHoldUntil = kNow + 1;
  EXPECT_TRUE(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false}).cloud.active);
  rt.restActive = false;
  rt.cloudShown = false;
  doc.runtime.paused = true;
  EXPECT_FALSE(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false}).cloud.active);

  HostRuntime r2 = fixed_runtime();
  r2.receiptShowing = true;
  EXPECT_FALSE(build_snapshot(r2, doc, SnapshotEnv{kNow, false, false}).receipt.active);
  r2.weeklyReceipt = WeeklyReceipt{};
  auto s = build_snapshot(r2, doc, SnapshotEnv{kNow, false, false});
  EXPECT_TRUE(s.receipt.active);
  EXPECT_TRUE(s.receipt.weekly.has_value());
}

// The day and week receipts are written with the keys the page reads, in
// its order (the golden document shows neither).
TEST(SnapshotFormat, ReceiptKeysInOrder) {
  pin_zone();
  StoreData doc = fixed_document();
  HostRuntime rt = fixed_runtime();
  rt.receiptShowing = true;
  DailyReceipt daily;
  daily.goalNudges.push_back(GoalNudge{"goal_1", "每天喝够水", "day", "2026-12-11", 2});
  rt.receipt = daily;
  rt.weeklyReceipt = WeeklyReceipt{};
  auto j = ordered_json::parse(write_snapshot(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false})));
  auto keys = [](const ordered_json& o) {
    std::vector<std::string> out;
    for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
    return out;
  };
  EXPECT_EQ(keys(j["receipt"]["daily"]),
            (std::vector<std::string>{"date", "generatedAt", "careCount", "waterCount", "waterMl", "eyesCount",
                                      "movementCount", "activeMs", "longestActiveMs", "restCount", "restMs",
                                      "vitalityEarned", "kind", "goalNudges", "lines"}));
  EXPECT_EQ(keys(j["receipt"]["daily"]["goalNudges"][0]),
            (std::vector<std::string>{"goalId", "text", "scope", "dueDate", "daysPast"}));
  EXPECT_EQ(j["receipt"]["daily"]["goalNudges"][0]["daysPast"], 2);
  EXPECT_EQ(keys(j["receipt"]["weekly"]),
            (std::vector<std::string>{"weekStart", "weekEnd", "generatedAt", "careCount", "waterCount", "waterMl",
                                      "waterGoalDays", "eyesCount", "movementCount", "activeMs", "longestActiveMs",
                                      "restCount", "vitalityEarned", "tripsPlaces", "lines"}));
}

TEST(SnapshotBuild, AwayNoteRules) {
  pin_zone();
  StoreData doc = fixed_document();
  HostRuntime rt = fixed_runtime();
  rt.prompt.reset();
  AwaySession away;
  away.id = "away_1";
  away.start = kNow - 900'000;
  away.asked = true;
  away.inferredEventId = "evt_away_1";
  doc.away = away;
  EXPECT_EQ(cloud_away_note(rt, doc, kNow, false), std::optional<std::string>("away_evt_away_1"));
  EXPECT_EQ(cloud_away_note(rt, doc, kNow, true), std::nullopt);
  rt.dismissedAwayEventId = "evt_away_1";
  EXPECT_EQ(cloud_away_note(rt, doc, kNow, false), std::nullopt);
  rt.dismissedAwayEventId = "evt_away_0";
  rt.cloudHoldUntil = kNow + 1;
  EXPECT_EQ(cloud_away_note(rt, doc, kNow, false), std::nullopt);
}

// A snapshot handed out earlier may be let go of on another thread while the
// next is built from the lists it shares: the build reads only what it keeps.
TEST(SnapshotKeep, ASnapshotLetGoOfWhileTheNextIsBuiltLeavesItWhole) {
  pin_zone();
  StoreData doc = fixed_document();
  std::vector<CareEvent> many;
  for (int i = 0; i < 60'000; ++i)
    many.push_back(water_event("evt_n" + std::to_string(i), kNow - 900'000'000 + i * 1'000LL, 100));
  doc.events = std::move(many);
  HostRuntime rt = fixed_runtime();
  SnapshotText text;
  LedgerTally tally;
  CareHistory history;
  auto shared = [&] {
    return build_snapshot(rt, doc, SnapshotEnv{kNow, false, false, true, &tally, &text, &history});
  };
  std::uint32_t ml = 100;
  for (const int delayUs : {0, 500, 2'000, 8'000, 30'000}) {
    std::optional<Snapshot> held = shared();
    doc.events[30'000].amountMl = ++ml;
    std::thread letGo([&held, delayUs] {
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      held.reset();
    });
    const Snapshot next = shared();
    letGo.join();
    EXPECT_EQ(write_snapshot(next), write_snapshot(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false})))
        << delayUs;
  }
}

// A build that shares what the writer keeps (the record lists, the events'
// order, the travel and growth lists) writes what a build from scratch
// writes, after every kind of change those records see; and a snapshot
// handed out earlier keeps what it showed.
TEST(SnapshotKeep, SharedBuildsWriteWhatAFreshBuildWrites) {
  pin_zone();
  StoreData doc = fixed_document();
  std::ranges::reverse(doc.events.edit());  // oldest first, as taps leave them
  Trip trip;
  trip.id = "trip_1";
  trip.place.name = "外滩";
  trip.collectible = Collectible{"col_1", "p_1", "梧桐叶书签", "green", "小物", kNow - 90'000, 1};
  trip.receipt = Receipt{};
  trip.receipt->no = 1;
  trip.receipt->snapshot.endsAt = kNow - 90'000;
  doc.travel.trips.push_back(trip);
  doc.travel.collectibles.push_back(*trip.collectible);
  HostRuntime rt = fixed_runtime();
  SnapshotText text;
  LedgerTally tally;
  CareHistory history;
  auto fresh = [&] { return write_snapshot(build_snapshot(rt, doc, SnapshotEnv{kNow, false, false})); };
  auto shared = [&] {
    return build_snapshot(rt, doc, SnapshotEnv{kNow, false, false, true, &tally, &text, &history});
  };
  struct Case {
    std::string what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"as it was", [] {}},
      {"a tap at the end", [&] { doc.events.push_back(water_event("evt_2", kNow - 60'000, 200)); }},
      {"a backfill into the past", [&] { doc.events.push_back(water_event("evt_b", kNow - 7'200'000, 150)); }},
      {"the backfill edited to now", [&] { doc.events.back().startTime = kNow - 30'000; }},
      {"an edit in the middle", [&] { doc.events[1].amountMl = 400; }},
      {"a record taken to change that stayed as it was", [&] { (void)doc.events[0]; }},
      {"two changes between builds",
       [&] {
         doc.events.push_back(water_event("evt_3", kNow - 50'000, 100));
         doc.events[0].confirmedByUser = false;
       }},
      {"a change put back from the copy kept before it",
       [&] {
         const StoreData before = doc;
         doc.events.push_back(water_event("evt_4", kNow - 40'000, 100));
         doc = before;
       }},
      {"an undo of the middle one", [&] { doc.events.erase(doc.events.begin() + 1); }},
      {"an event moved before the first", [&] { doc.events.back().startTime = kNow - 9 * 86'400'000LL; }},
      {"an import",
       [&] {
         doc.events = {water_event("imp_0", kNow - 5'000'000, 100), water_event("imp_1", kNow - 4'000'000, 120)};
       }},
      {"a merge: records put in among the kept ones, one of them changed, one twice",
       [&] {
         std::vector<CareEvent> merged = doc.events.items();
         merged[0].amountMl = 90;
         merged.insert(merged.begin() + 1, water_event("imp_x", kNow - 4'500'000, 110));
         merged.push_back(merged.back());
         merged.push_back(water_event("imp_y", kNow - 3'000'000, 130));
         doc.events = std::move(merged);
       }},
      {"a trip's receipt torn", [&] { doc.travel.trips[0].receipt->tornAt = kNow - 1'000; }},
      {"a new collectible",
       [&] {
         doc.travel.collectibles.push_back(Collectible{"col_2", "p_2", "贝壳", "blue", "小物", kNow - 80'000, 1});
       }},
      {"a discovery",
       [&] {
         Discovery d;
         d.id = "disc_2";
         d.kind = "note";
         d.at = kNow - 2'000;
         doc.discoveries.push_back(d);
       }},
  };
  Snapshot earlier = shared();
  const std::string earlierText = write_snapshot(earlier);
  for (const auto& c : cases) {
    c.change();
    const Snapshot s = shared();
    EXPECT_EQ(text.write(s), fresh()) << c.what;
    EXPECT_EQ(text.events_in_time_order(), std::ranges::is_sorted(doc.events, {}, &CareEvent::startTime)) << c.what;
    EXPECT_EQ(write_snapshot(earlier), earlierText) << c.what;
  }
}

// The ledger's sums kept between builds match the sums of the ledger as it
// is after every kind of change the operations make to it.
TEST(LedgerTally, MatchesTheLedgerAfterEveryKindOfChange) {
  auto entry = [](std::string id, RewardKind kind, int64_t amount) {
    return RewardEntry{std::move(id), kind, amount, "", 0};
  };
  struct Case {
    std::string what;
    std::function<void(std::vector<RewardEntry>&)> change;
  };
  const Case cases[] = {
      {"entries added at the end",
       [&](auto& l) {
         l.push_back(entry("d", RewardKind::xp, 5));
         l.push_back(entry("e", RewardKind::energy, 7));
       }},
      {"nothing changed", [](auto&) {}},
      {"an entry removed from the middle", [](auto& l) { l.erase(l.begin() + 1); }},
      {"the first removed, one added",
       [&](auto& l) {
         l.erase(l.begin());
         l.push_back(entry("f", RewardKind::bond, 3));
       }},
      {"an event's own entries moved to the end", [](auto& l) { std::rotate(l.begin(), l.begin() + 1, l.end()); }},
      {"the last removed", [](auto& l) { l.pop_back(); }},
      {"cleared", [](auto& l) { l.clear(); }},
      {"a new ledger",
       [&](auto& l) {
         l = {entry("x", RewardKind::energy, 40), entry("y", RewardKind::xp, 2)};
       }},
  };
  std::vector<RewardEntry> ledger{entry("a", RewardKind::energy, 4), entry("b", RewardKind::bond, 1),
                                  entry("c", RewardKind::energy, 6)};
  LedgerTally tally;
  tally.update(ledger);
  for (const auto& c : cases) {
    c.change(ledger);
    tally.update(ledger);
    LedgerTally fresh;
    fresh.update(ledger);
    EXPECT_EQ(tally.energy, fresh.energy) << c.what;
    EXPECT_EQ(tally.xp, fresh.xp) << c.what;
    EXPECT_EQ(tally.bond, fresh.bond) << c.what;
    int64_t energy = 0;
    for (const auto& r : ledger)
      if (r.kind == RewardKind::energy) energy += r.amount;
    EXPECT_EQ(tally.energy, energy) << c.what;
  }
}

}  // namespace
}  // namespace tide
