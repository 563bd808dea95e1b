// The travel operations on a real host: trip start, call-back, settlement
// with its receipt, kept places, home, searches and the weather, with the
// place services on 127.0.0.1 or unreachable.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/places/precision.h"
#include "core/travel/bands.h"
#include "core/travel/candidates.h"
#include "core/travel/geo.h"
#include "host/travel/travel_ops.h"
#include "poi_index/poi_index.h"
#include "travel/trip_choice.h"
#include "support/geo_endpoints.h"
#include "support/local_http_server.h"
#include "test_docs.h"
#include "test_host.h"

namespace tide {
namespace {

using nlohmann::json;
using test::endpoints_on;
using test::HttpAnswer;
using test::LocalHttpServer;

// Every host in these tests starts its clock here, and ages are written as offsets from it in
// milliseconds. An offset of 90'000'000 is 25 hours, so anything stamped with it lies on an
// earlier day whatever the local time zone.
constexpr int64_t kNow = 1'765'000'000'000;  // 2025-12-06 05:46:40 UTC

HomeFix home_at(double lat, double lon) { return test::manual_home("上海市", lat, lon); }

// Moves only the latitude, so the great-circle distance from home equals metres and the bearing is
// 0. For example, 12'000 m adds about 0.108 degrees. The tests rely on this to place a candidate
// exactly on one side of a limit, such as 25'001 m. Provider and id together form the key that the
// travel operations also accept, as in osm:node/far.
PlaceSnapshot north_of(const HomeFix& home, double metres, std::string id, std::string provider = "osm",
                       std::string category = "green") {
  PlaceSnapshot p;
  p.provider = std::move(provider);
  p.providerId = std::move(id);
  p.name = "地方 " + p.providerId;
  p.category = std::move(category);
  p.lat = home.lat + metres / kEarthRadiusM * kRadToDeg;
  p.lon = home.lon;
  return p;
}

// The id of the first built-in index record whose position is that rough.
std::string index_id_with(uint32_t nearestM) {
  // Looking the id up by its roughness instead of writing it down keeps the refusal cases
  // independent of which records the index holds and in what order.
  PoiCursor c = poi_index_cursor(poi_index());
  while (auto r = poi_index_next(c))
    if (poi_nearest_m(poi_precision(), r->ordinal) == nearestM) return "overture/" + std::string(r->id);
  // Reached when no record has that roughness. The failure is recorded without throwing, and the
  // empty id lets the calling test run on to its own checks.
  ADD_FAILURE() << nearestM;
  return {};
}

// The id joins time and amount, so two entries differ as long as either one differs. Identical
// calls would give identical ids.
RewardEntry energy(int64_t amount, int64_t at) {
  RewardEntry e;
  e.id = "r" + std::to_string(at) + "_" + std::to_string(amount);
  e.kind = RewardKind::energy;
  e.amount = amount;
  e.createdAt = at;
  return e;
}

// A finished visit with only the fields the visit counts and the first-trip price look at. It
// carries no receipt, cost or spend, so a test that needs those adds them itself.
Trip settled_trip(const PlaceSnapshot& place, int64_t endsAt, std::string id) {
  Trip t;
  t.id = std::move(id);
  t.place = place;
  t.status = "settled";
  t.startedAt = endsAt - 1'000;
  t.endsAt = endsAt;
  return t;
}

// A document with a home at (31, 121), some kept places and vitality.
StoreData with_home(int64_t vitality = 60, uint64_t stage = 0) {
  // The document is an hour older than the clock and has no trips, so a host built on it is still
  // entitled to the cheaper first trip. Tests that need the daily price add a settled trip.
  StoreData d = default_store_data(kNow - 3'600'000);
  d.onboardingDone = true;
  d.travel.home = home_at(31.0, 121.0);
  d.travel.maxStage = stage;
  // The energy is dated one minute before kNow so that it counts as today's vitality. Passing 0
  // leaves the ledger empty instead of adding an entry of no value.
  if (vitality) d.ledger.push_back(energy(vitality, kNow - 60'000));
  return d;
}

// Returns a copy, and the store lock is released when the function returns. A test can therefore
// keep the result and go on calling operations on the host. The copy does not follow later
// changes, so it has to be taken again after each operation.
StoreData doc_of(test::TestHost& t) {
  auto doc = t.host->lock_store();
  return store_data_clone(*doc);
}

// ---------------------------------------------------------------------------

TEST(TravelStart, RefusalsInOrder) {
  // Same coordinates as the home inside with_home, so distances built here hold for the document
  // of each case.
  const HomeFix home = home_at(31.0, 121.0);
  const std::string seat = index_id_with(kSeatNearestM);
  const std::string town = index_id_with(kPlacedNearestM);
  struct Case {
    std::string name;
    std::function<void(StoreData&)> prepare;
    std::string placeId;
    std::string error;
  };
  // The first case breaks two rules at once, with no home and a trip already away, and expects the
  // sentence about the home. That fixes the order of those two checks. The later cases break one
  // rule each on an otherwise good document and raise the stage where the stage check would answer
  // first.
  const std::vector<Case> cases = {
      {"no home before an active trip",
       [](StoreData& d) {
         d.travel.home.reset();
         d.travel.active = Trip{};
       },
       "node/1", "先告诉它从哪儿出发"},
      {"active", [](StoreData& d) { d.travel.active = Trip{}; }, "node/1", "它还在外面，等它回来再出发"},
      {"unknown place", [](StoreData&) {}, "node/404", "这处地方没有可用的坐标，换一处"},
      {"landmark at stage 3",
       [&](StoreData& d) {
         d.travel.maxStage = 3;
         d.travel.candidates.push_back(north_of(home, 20'000, "world/x", "world"));
       },
       "world/x", "世界地标会在成熟期解锁，等它再长大一点吧"},
      {"beyond reach at stage 0",
       [&](StoreData& d) { d.travel.candidates.push_back(north_of(home, 25'001, "node/far")); }, "node/far",
       "这处地方还在更远的范围里，等它再长大一点再去吧"},
      {"too near",
       [&](StoreData& d) {
         // Stage 4 keeps reach out of the question, so only the 60 m distance can refuse. The id
         // is given here with its provider prefix, while other cases give the bare id, and both
         // forms have to find the candidate.
         d.travel.maxStage = 4;
         d.travel.candidates.push_back(north_of(home, 60, "node/near"));
       },
       "osm:node/near", "这处太近了，换一个稍远的地方"},
      {"a built-in place on its seat, 20 km away",
       [&](StoreData& d) { d.travel.candidates.push_back(north_of(home, 20'000, seat, "overture")); },
       "overture:" + seat, "这处地方只知道大概位置，离家这么近说不准远近，换一处吧"},
      {"a built-in place on its town, 12 km away",
       [&](StoreData& d) { d.travel.candidates.push_back(north_of(home, 12'000, town, "overture")); },
       "overture:" + town, "这处地方只知道大概位置，离家这么近说不准远近，换一处吧"},
      {"vitality",
       [&](StoreData& d) {
         // The ledger is replaced, not extended, leaving 3 points for a trip of 20 km. A first
         // trip of that length costs 4, so the message must name 4 - 3 = 1 missing point.
         d.ledger = {energy(3, kNow - 1000)};
         d.travel.candidates.push_back(north_of(home, 20'000, "node/20k"));
       },
       "node/20k", "今天还差 1 点活力；先记一次关怀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreData d = with_home();
    d.travel.candidates.push_back(north_of(home, 12'000, "node/1"));
    c.prepare(d);
    test::TestHost t(kNow, d);
    // Read after the host is built, so whatever loading itself may write is already in the text.
    // Any difference found later comes from the refused start.
    const std::string before = test::read_all(t.data_file());
    auto r = travel_start_apply(*t.host, c.placeId, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(test::read_all(t.data_file()), before);  // nothing saved
  }
}

TEST(TravelStart, StageRaiseStaysOnRefusal) {
  StoreData d = with_home();
  d.travel.home.reset();
  // A million experience points lift the computed stage above the stored maxStage of 0. With the
  // home removed the start must be refused, which separates the saved stage from a successful
  // trip.
  d.ledger.push_back(RewardEntry{"xp", RewardKind::xp, 1'000'000, "", kNow - 1000});
  test::TestHost t(kNow, d);
  // The expected stage is computed from the document and not written as a number, so a change to
  // the experience thresholds does not break the test as long as this much experience reaches
  // stage 1.
  const uint64_t stage = current_stage(doc_of(t));
  ASSERT_GT(stage, 0u);
  EXPECT_FALSE(travel_start_apply(*t.host, "x", std::nullopt));
  EXPECT_EQ(doc_of(t).travel.maxStage, stage);
}

TEST(TravelStart, TheStartedTripAndItsSpend) {
  StoreData d = with_home(60, 3);
  const HomeFix home = *d.travel.home;
  // 3,000 km due north, far enough for a high band and a price of 56, which 60 points of vitality
  // can still pay. Stage 3 is needed for a place this far to be in reach.
  PlaceSnapshot far = north_of(home, 3'000'000, "node/far");
  d.travel.candidates = {north_of(home, 12'000, "node/1"), far};
  PlaceSnapshot twice = far;
  twice.providerId = "other";
  // Two settled visits to the same place and a canceled one below. All three count towards the
  // number in the new trip's id, but only the settled ones count towards visitNo.
  d.travel.trips = {settled_trip(far, kNow - 90'000'000, "t1"), settled_trip(far, kNow - 80'000'000, "t2")};
  Trip canceled = settled_trip(far, kNow - 70'000'000, "t3");
  canceled.status = "canceled";
  d.travel.trips.push_back(canceled);
  d.travel.spends = {VitalitySpend{"s1", "t1", 1, kNow - 90'000'000, {}}, VitalitySpend{"s2", "t2", 1, 0, {}}};
  test::TestHost t(kNow, d);
  auto r = travel_start_apply(*t.host, "osm:node/far", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  const StoreData after = doc_of(t);
  ASSERT_TRUE(after.travel.active);
  const Trip& trip = *after.travel.active;
  EXPECT_EQ(trip.id, "trip_" + std::to_string(kNow) + "_6");  // 3 trips + 2 spends + 1
  EXPECT_EQ(trip.band, 9);
  EXPECT_EQ(trip.cost, 56);
  // 9'000'000 ms is 150 minutes, added to the start time. Settlement later compares the clock with
  // this stored end, so the duration is fixed at the start.
  EXPECT_EQ(trip.endsAt, kNow + 9'000'000);
  EXPECT_EQ(trip.startedAt, kNow);
  EXPECT_EQ(trip.visitNo, 3u);  // two settled visits; the canceled one does not count
  EXPECT_EQ(trip.bearingDeg, 0);
  EXPECT_EQ(trip.distanceM, 3'000'000u);
  EXPECT_EQ(trip.status, "away");
  // The trip holds its own record of where it began, separate from the home in the document. This
  // is why forgetting the home has to reach into the active trip as well.
  EXPECT_EQ(trip.origin, home);
  EXPECT_FALSE(trip.weather);
  // The new spend is appended after the two older ones. Its id is derived from the trip id, which
  // ties the payment to the trip.
  const VitalitySpend& spend = after.travel.spends.back();
  EXPECT_EQ(spend.id, "spend_" + trip.id);
  EXPECT_EQ(spend.amount, 56);
  EXPECT_EQ(spend.at, kNow);
  // The returned snapshot has to describe the same trip as the stored document, since callers work
  // from the answer.
  EXPECT_EQ(json::parse(r->json)["travel"]["active"]["id"], trip.id);
  EXPECT_EQ(after.travel.maxStage, 3u);
}

TEST(TravelStart, FirstTripPrice) {
  // Exactly the price of a first trip and nothing over, so the start succeeds only if having just
  // enough is accepted and the empty trip list gives the reduced price.
  StoreData d = with_home(4);
  d.travel.candidates = {north_of(*d.travel.home, 20'000, "node/20k")};
  test::TestHost t(kNow, d);
  ASSERT_TRUE(travel_start_apply(*t.host, "node/20k", std::nullopt));
  const Trip trip = *doc_of(t).travel.active;
  EXPECT_EQ(trip.id, "trip_" + std::to_string(kNow) + "_1");
  EXPECT_EQ(trip.cost, 4);
  EXPECT_EQ(trip.band, 3);
  // 45 minutes for 20 km in band 3. The settling tests move the clock by the same 2'700'000 ms.
  EXPECT_EQ(trip.endsAt - trip.startedAt, 2'700'000);
}

// ---------------------------------------------------------------------------

TEST(TravelCancel, TheCallBackWindow) {
  StoreData d = with_home();
  d.travel.candidates = {north_of(*d.travel.home, 12'000, "node/1")};
  // The window is five minutes and includes its last millisecond: 300'000 ms after the start the
  // trip can still be called back, at 300'001 it cannot. Each pass builds a new host, because a
  // successful call-back ends the trip the other pass needs.
  for (int64_t after : {int64_t{300'000}, int64_t{300'001}}) {
    test::TestHost t(kNow, d);
    ASSERT_TRUE(travel_start_apply(*t.host, "node/1", std::nullopt));
    const std::string id = doc_of(t).travel.active->id;
    // A wrong id is refused even while a trip is away and the window is open, and it leaves that
    // trip alone, as the call with the right id below shows.
    EXPECT_EQ(travel_cancel(*t.host, "trip_other").error(), "找不到这趟旅行");
    t.clock->set_now(kNow + after);
    auto r = travel_cancel(*t.host, id);
    if (after == 300'000) {
      ASSERT_TRUE(r) << r.error();
      const StoreData s = doc_of(t);
      EXPECT_FALSE(s.travel.active);
      ASSERT_EQ(s.travel.trips.size(), 1u);
      EXPECT_EQ(s.travel.trips[0].status, "canceled");
      EXPECT_EQ(s.travel.trips[0].canceledAt, kNow + after);
      // A refund does not remove the spend. The record stays in the list and is stamped with the
      // time of the call-back, the same time the trip gets as canceledAt.
      EXPECT_EQ(s.travel.spends[0].refundedAt, kNow + after);
      EXPECT_EQ(travel_cancel(*t.host, id).error(), "它不在外面");
      // A canceled trip in the list is not the active one.
      EXPECT_EQ(travel_cancel(*t.host, id).error(), "它不在外面");
    } else {
      EXPECT_EQ(r.error(), "已经走远了，叫不回来；它会按计划回来");
    }
  }
}

// ---------------------------------------------------------------------------

struct Settling {
  // Builds a host and starts its trip at kNow, so each settling test begins with a trip on its way
  // and knows its id. The document passed in must hold node/1 and enough vitality. The checks use
  // EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
  // constructor.
  test::TestHost t;
  std::string id;
  explicit Settling(StoreData d) : t(kNow, std::move(d)) {
    EXPECT_TRUE(travel_start_apply(*t.host, "node/1", std::nullopt));
    id = doc_of(t).travel.active->id;
  }
};

// One place 12 km away, whose trip is over by 45 minutes after the start. The switch decides
// whether settlement may touch the receipt window at all. The trip is settled and gets its receipt
// either way.
StoreData settle_doc(bool desktopReceipt = true) {
  StoreData d = with_home();
  d.travel.candidates = {north_of(*d.travel.home, 12'000, "node/1")};
  d.travel.settings.desktopReceipt = desktopReceipt;
  return d;
}

// Looks through the operations recorded since the last clear_ops, so a test clears them just
// before the settlement it wants to observe.
bool placed_receipt(const FakeShell& shell) {
  for (const auto& op : shell.ops())
    if (op["op"] == "place_receipt_window") return true;
  return false;
}

TEST(TravelSettle, ShowsTheReceiptOrQueuesIt) {
  {
    // Declared before the host on purpose: the sinks below hold a reference to it, and locals are
    // destroyed in reverse order, so the list outlives the shell that may still call them.
    std::vector<std::string> seen;  // snapshots sent and windows placed, in order
    Settling s(settle_doc());
    // One millisecond has not even passed since the start, so the right id is refused for its
    // time, while an unknown id gets a different sentence. Neither call may disturb the trip,
    // which is settled below.
    EXPECT_EQ(travel_settle(*s.t.host, s.id).error(), "还没到回来的时间");
    EXPECT_EQ(travel_settle(*s.t.host, "nope").error(), "找不到这趟旅行");
    s.t.clock->set_now(kNow + 2'700'000);
    s.t.shell.clear_ops();
    s.t.shell.set_event_sink([&](std::string_view, std::optional<std::string_view> target, std::string_view payload) {
      // Only snapshots that already show an active receipt are noted. In an object without a
      // receipt the lookup gives null, which is not equal to true. A message without a target is
      // noted as an asterisk, so a broadcast is not mistaken for one sent to the receipt page.
      if (json::parse(payload)["receipt"]["active"] == true)
        seen.push_back("sent:" + std::string(target.value_or("*")));
    });
    s.t.shell.set_op_sink([&](const nlohmann::ordered_json& op) { seen.push_back(op["op"].get<std::string>()); });
    auto r = travel_settle(*s.t.host, s.id);
    ASSERT_TRUE(r) << r.error();
    const json snap = json::parse(r->json);
    EXPECT_EQ(snap["receipt"]["active"], true);
    EXPECT_EQ(snap["receipt"]["queued"], false);
    EXPECT_TRUE(placed_receipt(s.t.shell));
    // The receipt's page holds the trip's receipt before its window shows.
    const auto sent = std::find(seen.begin(), seen.end(), "sent:receipt");
    // Comparing the two positions checks the order. If no snapshot went to the receipt page, the
    // first search gives the end of the list, which is not before anything, and the check fails.
    // That the window was placed at all is already checked above.
    EXPECT_LT(sent, std::find(seen.begin(), seen.end(), "place_receipt_window")) << json(seen).dump();
    // The runtime is shared with the host, so its fields are read under its lock. The lock is
    // taken after the last call to the host and released at the end of the block, before the host
    // is destroyed.
    auto lock = s.t.host->lock_runtime();
    EXPECT_EQ(s.t.host->rt().receiptTripId, s.id);
    // At least five minutes past the settlement, counted from the moved clock and not from the
    // start of the trip. The check is a lower bound, so a longer grace would pass too.
    EXPECT_GE(s.t.host->rt().promptGraceUntil, kNow + 2'700'000 + 300'000);
  }
  {  // In a meeting: settled and queued, the window left alone.
    StoreData d = settle_doc();
    // A meeting set by hand is enough to hold the receipt back. The snapshot then says queued and
    // not active, while the trip itself is settled just as it would be without the meeting.
    d.runtime.meeting = true;
    Settling s(d);
    s.t.clock->set_now(kNow + 2'700'000);
    s.t.shell.clear_ops();
    auto r = travel_settle(*s.t.host, s.id);
    ASSERT_TRUE(r);
    const json snap = json::parse(r->json);
    EXPECT_EQ(snap["receipt"]["queued"], true);
    EXPECT_EQ(snap["receipt"]["active"], false);
    EXPECT_FALSE(placed_receipt(s.t.shell));
    EXPECT_FALSE(doc_of(s.t).travel.active);
  }
  {  // Desktop receipts off: settled, no receipt state.
    Settling s(settle_doc(false));
    s.t.clock->set_now(kNow + 2'700'000);
    auto r = travel_settle(*s.t.host, s.id);
    ASSERT_TRUE(r);
    auto lock = s.t.host->lock_runtime();
    // With the switch off there is nothing to show and nothing to wait for, so the receipt must
    // not be queued either. A queued one could still appear later.
    EXPECT_FALSE(s.t.host->rt().receiptTripId);
    EXPECT_FALSE(s.t.host->rt().receiptQueued);
    EXPECT_FALSE(s.t.host->rt().receiptShowing);
  }
}

TEST(TravelSettle, QuietTestRows) {
  const int64_t now = kNow;
  struct Row {
    std::string name;
    std::function<void(HostRuntime&, StoreData&)> set;
    bool quiet;
  };
  // Each row changes one thing on a new runtime and a default document, so the answer belongs to
  // that condition alone. The time limits are tested on both sides: a hold or mute until now + 1
  // is quiet, one until exactly now is over. A detected meeting is quiet only with meetingMute on.
  // Being idle is not quiet, unlike being away, locked or asleep.
  const std::vector<Row> rows = {
      {"nothing", [](HostRuntime&, StoreData&) {}, false},
      {"meeting", [](HostRuntime&, StoreData& d) { d.runtime.meeting = true; }, true},
      {"fullscreen", [](HostRuntime& r, StoreData&) { r.fullscreen = true; }, true},
      {"auto meeting muted",
       [](HostRuntime&, StoreData& d) {
         d.runtime.autoMeeting = true;
         d.settings.notify.meetingMute = true;
       },
       true},
      {"auto meeting not muted",
       [](HostRuntime&, StoreData& d) {
         d.runtime.autoMeeting = true;
         d.settings.notify.meetingMute = false;
       },
       false},
      {"paused", [](HostRuntime&, StoreData& d) { d.runtime.paused = true; }, true},
      {"rest", [](HostRuntime& r, StoreData&) { r.restActive = true; }, true},
      {"cloud", [](HostRuntime& r, StoreData&) { r.cloudShown = true; }, true},
      {"prompt", [](HostRuntime& r, StoreData&) { r.prompt = CarePrompt{}; }, true},
      {"cloud hold", [&](HostRuntime& r, StoreData&) { r.cloudHoldUntil = now + 1; }, true},
      {"cloud hold over", [&](HostRuntime& r, StoreData&) { r.cloudHoldUntil = now; }, false},
      {"muted", [&](HostRuntime&, StoreData& d) { d.runtime.muteUntil = now + 1; }, true},
      {"mute over", [&](HostRuntime&, StoreData& d) { d.runtime.muteUntil = now; }, false},
      {"snoozed", [&](HostRuntime&, StoreData& d) { d.runtime.snoozeUntil = now + 5; }, true},
      {"away", [](HostRuntime&, StoreData& d) { d.runtime.activity = ActivityState::away; }, true},
      {"locked", [](HostRuntime&, StoreData& d) { d.runtime.activity = ActivityState::locked; }, true},
      {"sleeping", [](HostRuntime&, StoreData& d) { d.runtime.activity = ActivityState::sleeping; }, true},
      {"idle", [](HostRuntime&, StoreData& d) { d.runtime.activity = ActivityState::idle; }, false},
  };
  for (const auto& row : rows) {
    HostRuntime rt = new_host_runtime(now, true, 3, std::nullopt);
    StoreData d = default_store_data(now);
    row.set(rt, d);
    EXPECT_EQ(travel_receipt_quiet(rt, d, now), row.quiet) << row.name;
  }
}

TEST(TravelTear, KeepsTheFirstTearTime) {
  Settling s(settle_doc(false));
  s.t.clock->set_now(kNow + 2'700'000);
  ASSERT_TRUE(travel_settle(*s.t.host, s.id));
  s.t.clock->set_now(kNow + 3'000'000);
  ASSERT_TRUE(travel_tear(*s.t.host, s.id));
  // Tearing again succeeds but keeps the first time, so a repeated request from the page does no
  // harm: the receipt torn at 3'000'000 still says so at 4'000'000. An unknown trip id is accepted
  // as well and changes nothing in this trip.
  s.t.clock->set_now(kNow + 4'000'000);
  ASSERT_TRUE(travel_tear(*s.t.host, s.id));
  ASSERT_TRUE(travel_tear(*s.t.host, "unknown"));
  EXPECT_EQ(doc_of(s.t).travel.trips[0].receipt->tornAt, kNow + 3'000'000);
}

// ---------------------------------------------------------------------------

TEST(KeptPlaces, SaveAndKeep) {
  StoreData d = with_home();
  test::TestHost t(kNow, d);
  const HomeFix home = *d.travel.home;
  std::vector<PlaceSnapshot> many;
  // 45 places from 1,000 m to 5,400 m, 100 m apart, against a limit of 40. The save keeps the
  // first 40 in the order given, so n/39 is last and n/40 to n/44 are dropped.
  for (int i = 0; i < 45; ++i) many.push_back(north_of(home, 1'000 + i * 100.0, "n/" + std::to_string(i)));
  ASSERT_TRUE(save_candidates(*t.host, many));
  EXPECT_EQ(doc_of(t).travel.candidates.size(), 40u);
  EXPECT_EQ(doc_of(t).travel.candidates.back().providerId, "n/39");

  // Keeping a 41st: the oldest goes, the new one is last.
  ASSERT_TRUE(keep_candidate_place(*t.host, north_of(home, 9'000, "n/new")));
  auto kept = doc_of(t).travel.candidates;
  ASSERT_EQ(kept.size(), 40u);
  EXPECT_EQ(kept.front().providerId, "n/1");
  EXPECT_EQ(kept.back().providerId, "n/new");
  // A known key: nothing added, the stored record unchanged, still answered.
  PlaceSnapshot renamed = north_of(home, 9'000, "n/new");
  renamed.name = "改名";
  ASSERT_TRUE(keep_candidate_place(*t.host, renamed));
  EXPECT_EQ(doc_of(t).travel.candidates.back().name, "地方 n/new");
  PlaceSnapshot bad = north_of(home, 9'000, "n/bad");
  // A latitude ends at 90, so the place has no usable position. Keeping a single place reports
  // that, while a save of several leaves such places out and fails only when none remains.
  bad.lat = 91;
  EXPECT_EQ(keep_candidate_place(*t.host, bad).error(), "这处地方没有可用的坐标，换一处");

  const PlaceSnapshot one = north_of(home, 2'000, "dup");
  // A save replaces the whole list, it does not add to it. The 40 kept places give way to one,
  // because the three copies share a key and are merged.
  ASSERT_TRUE(save_candidates(*t.host, {one, one, one}));
  EXPECT_EQ(doc_of(t).travel.candidates.size(), 1u);
  EXPECT_EQ(save_candidates(*t.host, {bad}).error(), "没有可用的真实地点");
  // The failed save leaves the list as it was instead of emptying it.
  EXPECT_EQ(doc_of(t).travel.candidates.size(), 1u);

  StoreData none = with_home();
  none.travel.home.reset();
  test::TestHost t2(kNow, none);
  EXPECT_EQ(save_candidates(*t2.host, {one}).error(), "先设定出发地");
  EXPECT_EQ(keep_candidate_place(*t2.host, one).error(), "先设定出发地");
}

TEST(TravelHome, SetForgetClear) {
  StoreData d = with_home();
  d.travel.candidates = {north_of(*d.travel.home, 12'000, "node/1")};
  test::TestHost t(kNow, d);
  struct Case {
    std::string label, city;
    double lat, lon;
    std::string source, error;
  };
  // The row with longitude 180.5 also has an unknown source and expects the sentence about the
  // coordinates, so these are checked before the source. NAN is listed because it compares false
  // with both ends of a range and can slip through a check written as two comparisons. Labels and
  // cities made only of whitespace count as missing. Sources must match exactly, without case
  // folding or trimming.
  const Case refused[] = {
      {"家", "上海", 90.000001, 0, "manual", "出发地需要一个真实坐标与名称"},
      {"家", "上海", 0, 180.5, "bogus", "出发地需要一个真实坐标与名称"},
      {"家", "上海", NAN, 0, "manual", "出发地需要一个真实坐标与名称"},
      {"   ", "上海", 0, 0, "manual", "出发地需要一个真实坐标与名称"},
      {"家", "\t", 0, 0, "manual", "出发地需要一个真实坐标与名称"},
      {"家", "上海", 0, 0, "IP", "出发地来源不正确"},
      {"家", "上海", 0, 0, "manual ", "出发地来源不正确"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(travel_set_home_apply(*t.host, c.label, c.city, c.lat, c.lon, c.source).error(), c.error);
  // None of the refused calls may have cleared the kept places, which a successful change of home
  // does.
  EXPECT_EQ(doc_of(t).travel.candidates.size(), 1u);

  t.clock->set_now(kNow + 5);
  // Coordinates are rounded to two decimals before they are stored, which is roughly a kilometre:
  // 31.2345 becomes 31.23 and 121.475 becomes 121.48. The label is only trimmed for the emptiness
  // check and is stored with its spaces.
  ASSERT_TRUE(travel_set_home_apply(*t.host, " 新家 ", "杭州", 31.2345, 121.475, "ip"));
  HomeFix h = *doc_of(t).travel.home;
  EXPECT_EQ(h.label, " 新家 ");
  EXPECT_EQ(h.lat, 31.23);
  EXPECT_EQ(h.lon, 121.48);
  EXPECT_EQ(h.source, "ip");
  EXPECT_EQ(h.updatedAt, kNow + 5);
  EXPECT_FALSE(h.region);
  EXPECT_TRUE(doc_of(t).travel.candidates.empty());
  // Half a step rounds away from zero for negative values too, so -0.005 gives -0.01 and not 0.
  // The longitude of -180 and, below, the latitude of 90 show that the ends of the ranges are
  // valid.
  ASSERT_TRUE(travel_set_home_apply(*t.host, "a", "b", -0.005, -180, "system"));
  EXPECT_EQ(doc_of(t).travel.home->lat, -0.01);
  ASSERT_TRUE(travel_set_home_apply(*t.host, "a", "b", 90, -180, "manual"));

  // Forgetting the home erases every distance measured from it.
  StoreData d2 = settle_doc();
  test::TestHost t2(kNow, d2);
  ASSERT_TRUE(travel_start_apply(*t2.host, "node/1", std::nullopt));
  // Allowed while a trip is away. The trip goes on without its origin and with a distance of 0,
  // and the kept places go because their distances were chosen from this home.
  ASSERT_TRUE(travel_forget_home(*t2.host));
  StoreData after = doc_of(t2);
  EXPECT_FALSE(after.travel.home);
  EXPECT_TRUE(after.travel.candidates.empty());
  EXPECT_FALSE(after.travel.active->origin);
  EXPECT_EQ(after.travel.active->distanceM, 0u);

  // Clearing during a trip drops it without a refund.
  ASSERT_TRUE(travel_clear(*t2.host));
  after = doc_of(t2);
  EXPECT_FALSE(after.travel.active);
  ASSERT_EQ(after.travel.spends.size(), 1u);
  // This differs from a call-back, which stamps refundedAt. The spend stays in the document
  // without that stamp, so clearing cannot be used to get the vitality back.
  EXPECT_FALSE(after.travel.spends[0].refundedAt);
}

TEST(TravelSettings, ScopeAndSwitches) {
  test::TestHost t(kNow, with_home());
  EXPECT_EQ(travel_set_scope(*t.host, "City").error(), "未知的出门范围");
  ASSERT_TRUE(travel_set_scope(*t.host, "province"));
  ASSERT_TRUE(travel_set_enabled(*t.host, false));
  ASSERT_TRUE(travel_set_desktop_receipt(*t.host, false));
  ASSERT_TRUE(travel_set_intro_seen(*t.host));
  // Read once after all four calls, so a setter that overwrote a field set by an earlier one would
  // be noticed here.
  const TravelSettings s = doc_of(t).travel.settings;
  EXPECT_EQ(s.scope, "province");
  EXPECT_FALSE(s.enabled);
  EXPECT_FALSE(s.desktopReceipt);
  EXPECT_TRUE(s.introSeen);
}

// ---------------------------------------------------------------------------

TEST(TravelWeather, WhereLocalIs) {
  LocalHttpServer s;
  s.answer("/om/v1/forecast", HttpAnswer{.body = R"({"current":{"temperature_2m":20,"weather_code":0}})"});
  {
    StoreData d = with_home();
    // The short name is resolved to 杭州市 and the request uses that city's latitude of about 30.2,
    // not the home's 31.0. A city chosen in the settings therefore goes before the home.
    d.settings.userCity = "杭州";
    test::TestHost t(kNow, d, endpoints_on(s));
    const json w = json::parse(get_local_weather(*t.host));
    EXPECT_EQ(w["city"], "杭州市");
    EXPECT_EQ(w["condition"], "clear");
    EXPECT_EQ(w["fetchedAt"], kNow);
    EXPECT_TRUE(s.requests().back().target.starts_with("/om/v1/forecast?latitude=30.2"));
  }
  {
    StoreData d = with_home();
    // A chosen city that cannot be found gives null. It does not fall back to the home, although
    // this document has one, since weather for another place would be misleading.
    d.settings.userCity = "不存在的城";
    test::TestHost t(kNow, d, endpoints_on(s));
    EXPECT_EQ(get_local_weather(*t.host), "null");
  }
  {
    StoreData d = with_home();
    // Blank text counts as no choice, so the home is used: its city name is returned as it stands
    // and its coordinates are sent with three decimals.
    d.settings.userCity = "   ";
    d.travel.home->city = "苏州市";
    test::TestHost t(kNow, d, endpoints_on(s));
    EXPECT_EQ(json::parse(get_local_weather(*t.host))["city"], "苏州市");
    EXPECT_TRUE(s.requests().back().target.starts_with("/om/v1/forecast?latitude=31.000&longitude=121.000"));
  }
  // The server is shared by all blocks and its request list grows, so the count is taken here and
  // compared afterwards. With neither a city nor a home, null must come back without any request.
  const std::size_t asked = s.requests().size();
  StoreData none = with_home();
  none.travel.home.reset();
  test::TestHost t(kNow, none, endpoints_on(s));
  EXPECT_EQ(get_local_weather(*t.host), "null");
  EXPECT_EQ(s.requests().size(), asked);
  test::TestHost offline(kNow, with_home());  // every service unreachable
  EXPECT_EQ(get_local_weather(*offline.host), "null");
}

// ---------------------------------------------------------------------------

constexpr const char* kSeaElements =
    R"({"elements":[{"type":"node","id":7,"lat":20.05,"lon":160.0,"tags":{"name":"珊瑚湾","natural":"beach"}},
                    {"type":"way","id":8,"center":{"lat":20.0,"lon":160.08},"tags":{"name":"Lookout","tourism":"viewpoint"}}]})";

TEST(TravelRefresh, IndexFirstThenOverpass) {
  {  // In the open sea the index has nothing: Overpass is asked with 25,000 m.
    LocalHttpServer s;
    s.answer("/op1/api/interpreter", HttpAnswer{.body = kSeaElements});
    StoreData d = with_home();
    d.travel.home = home_at(20.0, 160.0);
    test::TestHost t(kNow, d, endpoints_on(s));
    auto r = travel_refresh_candidates(*t.host, false);
    ASSERT_TRUE(r) << r.error();
    // One request in all: once the first Overpass address has answered, no other service is asked.
    ASSERT_EQ(s.requests().size(), 1u);
    // The body is form-encoded, and decoded this part reads around:25000,20,160). Whole
    // coordinates are written without decimals here, unlike in the weather request.
    EXPECT_NE(s.requests()[0].body.find("around%3A25000%2C20%2C160%29"), std::string::npos) << s.requests()[0].body;
    auto kept = doc_of(t).travel.candidates;
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].provider, "osm");
  }
  {  // Nothing anywhere: the sentence, the kept places unchanged.
    StoreData d = with_home();
    // This host has no local server behind it, so each service is unreachable and the index has
    // nothing at sea. The refresh fails, and the place kept earlier must survive it.
    d.travel.home = home_at(20.0, 160.0);
    d.travel.candidates = {north_of(*d.travel.home, 5'000, "keep")};
    test::TestHost t(kNow, d);
    EXPECT_EQ(travel_refresh_candidates(*t.host, true).error(),
              "这一带还没找到合适的地方，可以搜一个具体地名，或换个出发地");
    EXPECT_EQ(doc_of(t).travel.candidates.size(), 1u);
  }
  {  // Shanghai: every index place within 25 km sits on a seat, so the index offers none and Overpass is asked.
    LocalHttpServer s;
    s.answer(
        "/op1/api/interpreter",
        HttpAnswer{
            .body =
                R"({"elements":[{"type":"node","id":9,"lat":31.25,"lon":121.5,"tags":{"name":"某某湖","natural":"water"}}]})"});
    StoreData d = with_home();
    d.travel.home = home_at(31.2222, 121.4581);
    test::TestHost t(kNow, d, endpoints_on(s));
    ASSERT_TRUE(travel_refresh_candidates(*t.host, false));
    ASSERT_EQ(s.requests().size(), 1u);
    for (const auto& p : doc_of(t).travel.candidates) EXPECT_EQ(p.provider, "osm") << p.name;
  }
  {  // Hangzhou: the index answers (a place on its own town 16 km away) without a request; with network both
     // merge, index first.
    LocalHttpServer s;
    s.answer(
        "/op1/api/interpreter",
        HttpAnswer{
            .body =
                R"({"elements":[{"type":"node","id":9,"lat":30.25,"lon":120.14,"tags":{"name":"某某湖","natural":"water"}}]})"});
    StoreData d = with_home();
    d.travel.home = home_at(30.2937, 120.1614);
    test::TestHost t(kNow, d, endpoints_on(s));
    // The flag decides whether the network is asked even though the index has answered. With false
    // the index alone is enough here, with true the same home leads to one Overpass request as
    // well.
    ASSERT_TRUE(travel_refresh_candidates(*t.host, false));
    EXPECT_TRUE(s.requests().empty());
    auto indexOnly = doc_of(t).travel.candidates;
    ASSERT_FALSE(indexOnly.empty());
    EXPECT_EQ(indexOnly[0].provider, "overture");
    ASSERT_TRUE(travel_refresh_candidates(*t.host, true));
    ASSERT_EQ(s.requests().size(), 1u);
    auto merged = doc_of(t).travel.candidates;
    // The limit of 40 kept places applies to the merged list, not to each source on its own.
    EXPECT_LE(merged.size(), 40u);
    EXPECT_EQ(merged[0].provider, "overture");
  }
  StoreData none = with_home();
  none.travel.home.reset();
  test::TestHost t(kNow, none);
  EXPECT_EQ(travel_refresh_candidates(*t.host, false).error(), "先告诉它从哪儿出发");
}

// ---------------------------------------------------------------------------

TEST(TravelSearch, Stages) {
  const HomeFix sea = home_at(20.0, 160.0);
  {  // Kept places first (the family of 湖 keeps a water place by category).
    StoreData d = with_home();
    // The name 玄武公园 does not contain 湖, so only the water category can match. The spaces around
    // the query are trimmed first. No service is reachable from this host, so the answer has to
    // come from the kept places.
    PlaceSnapshot p = north_of(*d.travel.home, 5'000, "node/5", "osm", "water");
    p.name = "玄武公园";
    d.travel.candidates = {p};
    test::TestHost t(kNow, d);
    auto r = travel_search_places(*t.host, " 湖 ");
    ASSERT_TRUE(r) << r.error();
    const json c = json::parse(*r);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["providerId"], "node/5");
    // This document has no trips, so starting one now would cost 4. The search shows 16, the
    // ordinary price.
    EXPECT_EQ(c[0]["cost"], 16);  // never the first-trip price
  }
  {  // The index near Shanghai; nothing asked online.
    LocalHttpServer s;
    StoreData d = with_home();
    d.travel.home = home_at(31.2222, 121.4581);
    test::TestHost t(kNow, d, endpoints_on(s));
    auto r = travel_search_places(*t.host, "公园");
    ASSERT_TRUE(r) << r.error();
    const json c = json::parse(*r);
    EXPECT_GT(c.size(), 0u);
    EXPECT_LE(c.size(), 12u);
    EXPECT_EQ(c[0]["provider"], "overture");
    for (std::size_t i = 1; i < c.size(); ++i) {
      // Neighbours are compared only when both are reachable or both are not, because the list is
      // sorted by distance within each of these groups and the distance may drop where one group
      // ends and the next begins.
      if (c[i - 1]["unlocked"] == c[i]["unlocked"]) {
        EXPECT_LE(c[i - 1]["distanceM"], c[i]["distanceM"]);
      }
    }
    EXPECT_TRUE(s.requests().empty());
  }
  // Photon answers in GeoJSON, where longitude comes first, so this is 160.05 east and 20 north,
  // about 5 km from the sea home. The type N and the number 5 are joined into the id node/5, the
  // same form Overpass places get.
  const std::string photon =
      R"({"features":[{"properties":{"osm_type":"N","osm_id":5,"osm_key":"natural","osm_value":"beach","name":"Zzq Beach"},"geometry":{"coordinates":[160.05,20.0]}}]})";
  {  // Photon biased to home; Overpass not asked.
    LocalHttpServer s;
    s.answer("/ph/api/", HttpAnswer{.body = photon});
    StoreData d = with_home();
    d.travel.home = sea;
    test::TestHost t(kNow, d, endpoints_on(s));
    auto r = travel_search_places(*t.host, "Zzq");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::parse(*r)[0]["providerId"], "node/5");
    EXPECT_EQ(s.requests().size(), 1u);
    // The whole target is compared, so a change to the limit, the bias or the order of the
    // parameters shows up here. The home's coordinates only bias the ranking and do not limit the
    // area.
    EXPECT_EQ(s.requests()[0].target, "/ph/api/?q=Zzq&limit=8&lat=20&lon=160&location_bias_scale=0.5");
  }
  {  // Photon unreachable, Overpass with the cleaned name.
    LocalHttpServer s;
    s.answer("/ph/api/", HttpAnswer{.status = 500});
    s.answer("/op1/api/interpreter", HttpAnswer{.body = kSeaElements});
    StoreData d = with_home();
    d.travel.home = sea;
    test::TestHost t(kNow, d, endpoints_on(s));
    // The quotes and the exclamation mark are removed before the name goes into the Overpass
    // query. A quote left inside would end the quoted string there. Decoded, the expected part
    // reads "Zzq 湾",i](around:50000,20,160), so a search looks twice as far as a refresh.
    auto r = travel_search_places(*t.host, "\"Zzq 湾\"!");
    ASSERT_TRUE(r) << r.error();
    // Both places are returned although neither name contains the query: the answer of the service
    // is not filtered by name again.
    EXPECT_EQ(json::parse(*r).size(), 2u);
    ASSERT_EQ(s.requests().size(), 2u);
    EXPECT_NE(s.requests()[1].body.find("%22Zzq+%E6%B9%BE%22%2Ci%5D%28around%3A50000%2C20%2C160%29"), std::string::npos)
        << s.requests()[1].body;
  }
  {  // Only punctuation: no Overpass request; nothing found.
    LocalHttpServer s;
    s.answer("/ph/api/", HttpAnswer{.body = "{}"});
    StoreData d = with_home();
    d.travel.home = sea;
    test::TestHost t(kNow, d, endpoints_on(s));
    // Photon gets the text as typed and answers with no features. After cleaning, nothing is left
    // to match names against, so the search stops at one request with the sentence for nothing
    // found.
    EXPECT_EQ(travel_search_places(*t.host, "?!").error(),
              "没搜到这个地点；OpenStreetMap/Overture 可能没有收录，换个名字试试");
    EXPECT_EQ(s.requests().size(), 1u);
  }
  {  // Photon places all beyond 2,000 km: out of range, Overpass not asked.
    LocalHttpServer s;
    s.answer(
        "/ph/api/",
        HttpAnswer{
            .body =
                R"({"features":[{"properties":{"osm_type":"N","osm_id":5,"osm_key":"natural","osm_value":"beach","name":"Zzq"},"geometry":{"coordinates":[0,0]}}]})"});
    StoreData d = with_home();
    d.travel.home = sea;
    test::TestHost t(kNow, d, endpoints_on(s));
    // This sentence differs from the one for nothing found, because the service did know a place
    // and only its distance rules it out.
    EXPECT_EQ(travel_search_places(*t.host, "Zzq").error(), "这些地方不在它能去的范围内，换一处或等它长大一点");
    EXPECT_EQ(s.requests().size(), 1u);
  }
  {  // Offline from 杭州: what the index has, the places it can reach nearest first, then the
     // others; a match hidden near home (西湖 on 杭州's own seat) only sends the search on.
    const struct {
      const char* query;
      const char* among;  // a place the answer holds
      bool nearestReachable;  // within stage 1's 100 km
    } rows[] = {{"寺", "普庆寺石塔", true}, {"西湖", "瘦西湖", false}, {"古镇", "乌镇古镇", true}};
    StoreData d = with_home(60, 1);
    d.travel.home = home_at(30.2937, 120.1614);
    test::TestHost t(kNow, d, GeoEndpoints{});
    for (const auto& r : rows) {
      SCOPED_TRACE(r.query);
      auto found = travel_search_places(*t.host, r.query);
      ASSERT_TRUE(found) << found.error();
      const json c = json::parse(*found);
      ASSERT_FALSE(c.empty());
      bool among = false;
      for (std::size_t i = 0; i < c.size(); ++i) {
        const std::string name = c[i]["name"];
        EXPECT_EQ(c[i]["provider"], "overture");
        EXPECT_NE(name.find(r.query), std::string::npos) << name;
        EXPECT_NE(name, "西湖");  // on the home's seat: no distance to offer
        // A place known only roughly has to be farther away than that roughness before its
        // distance means anything, so no answer may be as near as this.
        EXPECT_GT(c[i]["distanceM"].get<uint32_t>(), kPlacedNearestM) << name;
        among = among || name == r.among;
        if (i == 0) continue;
        const bool before = c[i - 1]["unlocked"], now = c[i]["unlocked"];
        // Fails only when a locked place stands directly before a reachable one. Checked for each
        // pair of neighbours, this proves that all reachable places come first.
        EXPECT_TRUE(before || !now) << name;  // reachable first
        if (before == now) {
          EXPECT_LE(c[i - 1]["distanceM"], c[i]["distanceM"]) << name;
        }
      }
      EXPECT_TRUE(among) << c.dump();
      EXPECT_EQ(c[0]["unlocked"], r.nearestReachable) << c.dump();
    }
  }
  test::TestHost t(kNow, with_home());
  EXPECT_EQ(travel_search_places(*t.host, "  ").error(), "先输入一个地方名");
  StoreData none = with_home();
  none.travel.home.reset();
  test::TestHost t2(kNow, none);
  EXPECT_EQ(travel_search_places(*t2.host, "湖").error(), "先告诉它从哪儿出发");
}

// ---------------------------------------------------------------------------

TEST(TravelEarlierIndex, PlacesKeptByAnEarlierBuild) {
  // A document kept from the earlier builds: 吴中太湖, record 16 of the build
  // that put it on the 苏州 seat, kept and visited; 西湖风景名胜区, record 21 of
  // the build after it; and a record 16 that no build had under that name.
  auto place = [](std::string id, std::string name, double lat, double lon) {
    return PlaceSnapshot{"overture", std::move(id), std::move(name), "water", lat, lon, std::nullopt, std::nullopt};
  };
  const PlaceSnapshot taihu = place("overture/16", "吴中太湖", 31.304079055786133, 120.59538269042969);
  const PlaceSnapshot westLake = place("overture/21", "西湖风景名胜区", 30.293649673461914, 120.16142272949219);
  // The same id and position as 吴中太湖 under another name. An old number is not enough to identify a
  // record, since it was given out anew with each index, so the name has to agree before the id is
  // replaced.
  const PlaceSnapshot stranger = place("overture/16", "某处", 31.304079055786133, 120.59538269042969);
  StoreData d = with_home(60, 1);
  // The home lies 19.6 km due north of the seat on the same longitude, so the distance is exact.
  // Stage 1 reaches 100 km, which leaves the rough position as the only reason to refuse the
  // place.
  d.travel.home = home_at(31.304079055786133 + 19'600 / kEarthRadiusM * kRadToDeg, 120.59538269042969);
  d.travel.candidates = {taihu, westLake, stranger};
  d.travel.trips = {settled_trip(taihu, kNow - 90'000'000, "trip_1")};
  Collectible souvenir;
  souvenir.id = "overture_overture_16";
  // A souvenir refers to its place by the full key, provider and id, while a trip holds the whole
  // place. Both references have to follow when the id changes, or the visit and its souvenir would
  // belong to an unknown place.
  souvenir.placeId = "overture:overture/16";
  d.travel.collectibles = {souvenir};
  test::TestHost t(kNow, d);

  // Read directly after the host is built, without any operation in between, so the ids are
  // replaced while the document is loaded.
  const StoreData loaded = doc_of(t);
  const auto& kept = loaded.travel.candidates;
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].providerId, "overture/5a-74");
  EXPECT_EQ(kept[1].providerId, "overture/5a-85");
  EXPECT_EQ(kept[2].providerId, "overture/16");  // not resolved: kept as stored
  EXPECT_EQ(kept[0].name, "吴中太湖");          // only the id changes
  EXPECT_EQ(kept[0].lat, taihu.lat);
  EXPECT_EQ(loaded.travel.trips[0].place.providerId, "overture/5a-74");
  EXPECT_EQ(loaded.travel.collectibles[0].placeId, "overture:overture/5a-74");

  // On the seat 19.6 km from home, neither the resolved place nor the
  // unresolved one is offered or started.
  const HomeFix& home = *loaded.travel.home;
  EXPECT_NEAR(distance_m(home.lat, home.lon, taihu.lat, taihu.lon), 19'600, 1);
  // The unresolved place is treated as just as rough as the resolved one, although its id is not
  // in the current index. Without this it would pass as an exact position 19.6 km away.
  for (const auto& p : {kept[0], kept[2]}) EXPECT_EQ(place_nearest_m(p), kSeatNearestM) << p.name;
  for (const auto& c : build_trip_candidates(home, 1, kept, false))
    EXPECT_TRUE(c.providerId != "overture/5a-74" && c.providerId != "overture/16") << c.name;
  EXPECT_EQ(travel_start_apply(*t.host, "overture/5a-74", std::nullopt).error(),
            "这处地方只知道大概位置，离家这么近说不准远近，换一处吧");
  // The unresolved place is named by its full key and refused for its rough position, not as an
  // unknown place, so it is still found among the kept ones.
  EXPECT_EQ(travel_start_apply(*t.host, "overture:overture/16", std::nullopt).error(),
            "这处地方只知道大概位置，离家这么近说不准远近，换一处吧");

  // The old visit is a visit to the same place: the random trip's pick
  // takes a fresh place before it.
  EXPECT_EQ(count_place_visits(loaded.travel.trips, kept[0]), 1u);
  const PlaceSnapshot fresh = place("overture/5a-1", "故宫博物院", 39.9, 116.4);
  // The visited place comes first in the list, and three different seeds still pick the other one.
  // If both were equal candidates, the seed would choose the visited one at some point.
  for (uint64_t seed = 0; seed < 3; ++seed)
    EXPECT_EQ(pick_trip_place({kept[0], fresh}, visited_places(loaded.travel.trips), seed)->providerId, "overture/5a-1");

  // The next save writes the new ids.
  ASSERT_TRUE(t.host->store().flush());
  const std::string text = test::read_all(t.data_file());
  EXPECT_NE(text.find("\"overture/5a-74\""), std::string::npos);
  // Only the old id of 西湖风景名胜区 must be gone from the file. The same check for overture/16 would
  // fail, because the unresolved place keeps that id.
  EXPECT_EQ(text.find("\"overture/21\""), std::string::npos);
}

// ---------------------------------------------------------------------------

TEST(TravelRandom, GatesAndSources) {
  {  // Gates.
    // 3 points against the first-trip price of 4 leaves 1 missing. The second host has 10 points
    // and a settled trip, so the price is the daily 12 and 2 are missing. The sentence differs
    // along with the price.
    test::TestHost t(kNow, with_home(3));
    EXPECT_EQ(travel_start_random(*t.host, 1).error(),
              "今天活力还差 1 点（首次旅行只需 4 点活力）；记一次喝水或远眺就能出发");
    StoreData d = with_home(10);
    d.travel.trips = {settled_trip(north_of(*d.travel.home, 5'000, "x"), kNow - 90'000'000, "t")};
    test::TestHost t2(kNow, d);
    EXPECT_EQ(travel_start_random(*t2.host, 1).error(),
              "今天活力还差 2 点（日常旅行需 12 点活力）；多照顾自己几次再来吧");
    StoreData busy = with_home();
    busy.travel.active = Trip{};
    test::TestHost t3(kNow, busy);
    EXPECT_EQ(travel_start_random(*t3.host, 1).error(), "它还在外面，等它回来再出发");
  }
  {  // Stage 4 with 60 vitality: seed 4 picks a landmark, seed 3 skips them.
    StoreData d = with_home(60, 4);
    d.travel.home = home_at(31.2222, 121.4581);
    // The settled visit takes away the first-trip price, so both picks below are made under the
    // ordinary prices with 60 points to spend.
    d.travel.trips = {settled_trip(north_of(*d.travel.home, 5'000, "x"), kNow - 90'000'000, "t")};
    test::TestHost t(kNow, d);
    ASSERT_TRUE(travel_start_random(*t.host, 4));
    const Trip world = *doc_of(t).travel.active;
    EXPECT_EQ(world.place.provider, "world");
    EXPECT_FALSE(world.place.admin->empty());
    // A second host on the same document, so the first trip does not block this one and only the
    // seed differs.
    test::TestHost t2(kNow, d);
    ASSERT_TRUE(travel_start_random(*t2.host, 3));
    const Trip local = *doc_of(t2).travel.active;
    EXPECT_EQ(local.place.provider, "overture");
    EXPECT_EQ(local.place.country, "中国");
    // The pick depends only on the seed and the document, which is why an exact name and id can be
    // expected. A change to the index records or to the order of the pick can move this result
    // without anything being broken.
    EXPECT_EQ(local.place.name, "天一阁·月湖");
    EXPECT_EQ(local.place.providerId, "overture/5a-101");
    EXPECT_TRUE(local.place.admin);  // the nearest built-in city within 80 km
    // The picked place is kept.
    const auto kept = doc_of(t2).travel.candidates;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back().providerId, local.place.providerId);
  }
  {  // The open sea: the live search around home, 12 s, the primary only.
    LocalHttpServer s;
    s.answer("/op1/api/interpreter", HttpAnswer{.body = kSeaElements});
    StoreData d = with_home(20);
    d.travel.home = home_at(20.0, 160.0);
    test::TestHost t(kNow, d, endpoints_on(s));
    auto r = travel_start_random(*t.host, 0);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(doc_of(t).travel.active->place.name, "珊瑚湾");  // the Chinese name removes the Latin one
    std::vector<std::string> overpass;
    // Other services share this server, for example the weather for the trip, so only the Overpass
    // addresses are collected. Comparing the whole list also shows that the first address was
    // asked just once.
    for (const auto& q : s.requests())
      if (q.target.find("/api/interpreter") != std::string::npos) overpass.push_back(q.target);
    EXPECT_EQ(overpass, std::vector<std::string>{"/op1/api/interpreter"});
  }
  {  // Nothing found: the sentence; the fallback is never asked.
    LocalHttpServer s;
    s.answer("/op1/api/interpreter", HttpAnswer{.status = 503});
    // The second address would answer with usable places, so if it were asked the trip would start
    // and the expected sentence would not come. The single request below confirms that the failure
    // of the first address ends the search.
    s.answer("/op2/api/interpreter", HttpAnswer{.body = kSeaElements});
    StoreData d = with_home(20);
    d.travel.home = home_at(20.0, 160.0);
    test::TestHost t(kNow, d, endpoints_on(s));
    EXPECT_EQ(travel_start_random(*t.host, 0).error(),
              "附近暂时没有找到合适的风景地点；可以检查网络或先更换出发城市再试");
    EXPECT_EQ(s.requests().size(), 1u);
    EXPECT_TRUE(doc_of(t).travel.candidates.empty());
  }
}

}  // namespace
}  // namespace tide
