// Settling the active trip and tearing its receipt.
#include <gtest/gtest.h>

// Cases name only the record fields they are about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <limits>

#include "core/growth.h"
#include "core/travel/receipt_lines.h"
#include "core/travel/settle.h"
#include "core/travel/trip_lines.h"
#include "doc_builders.h"
#include "time_helpers.h"
#include "tz_guard.h"

namespace tide {
namespace {

using testing::reward;
using testing::sh;

class TripSettle : public ::testing::Test {
 protected:
  testing::TzGuard tz_{"Asia/Shanghai"};
  const int64_t start_ = sh(2025, 12, 3, 14, 0);
  const int64_t ends_ = start_ + 2'700'000;

  Trip away_trip(std::string id, PlaceSnapshot place) const {
    Trip t;
    t.id = std::move(id);
    t.place = std::move(place);
    t.distanceM = 12'000;
    t.bearingDeg = 45;
    t.band = 3;
    t.startedAt = start_;
    t.endsAt = ends_;
    t.cost = 4;
    t.status = "away";
    t.visitNo = 1;
    return t;
  }

  static PlaceSnapshot place(std::string id, std::string category = "green") {
    return PlaceSnapshot{.provider = "osm",
                         .providerId = std::move(id),
                         .name = "公园",
                         .category = std::move(category),
                         .lat = 31.3,
                         .lon = 121.5};
  }

  StoreData doc_with_active(std::string id = "trip_1", PlaceSnapshot p = place("node/123")) const {
    StoreData d = testing::empty_doc();
    d.travel.active = away_trip(std::move(id), std::move(p));
    return d;
  }
};

TEST_F(TripSettle, RefusesEarlyOrWrongTripsAndKeepsThemActive) {
  StoreData d = doc_with_active();
  d.ledger.push_back(reward("e", RewardKind::energy, 800, start_));  // stage 2
  const Trip before = *d.travel.active;
  EXPECT_EQ(settle_trip(d, "trip_1", ends_ - 1), std::unexpected(std::string("还没到回来的时间")));
  EXPECT_EQ(settle_trip(d, "trip_2", ends_), std::unexpected(std::string("找不到这趟旅行")));
  EXPECT_EQ(d.travel.active, before);
  EXPECT_TRUE(d.travel.trips.empty());
  EXPECT_EQ(d.travel.maxStage, 2u);  // the stage raise stays

  StoreData none = testing::empty_doc();
  none.ledger.push_back(reward("e", RewardKind::energy, 240, start_));
  EXPECT_EQ(settle_trip(none, "x", ends_), false);
  EXPECT_EQ(none.travel.maxStage, 1u);
}

TEST_F(TripSettle, SettlesAtEndsAtAndFilesTheTrip) {
  StoreData d = doc_with_active();
  HomeFix home;
  home.label = "家";
  home.source = "ip";
  d.travel.active->origin = home;
  d.ledger.push_back(reward("a", RewardKind::energy, 30, sh(2025, 12, 3, 9, 0)));
  d.ledger.push_back(reward("b", RewardKind::energy, 7, ends_));        // at endsAt: counted
  d.ledger.push_back(reward("c", RewardKind::energy, 100, ends_ + 1));  // after: not in growth
  d.ledger.push_back(reward("d", RewardKind::xp, 50, start_));
  d.ledger.push_back(reward("e", RewardKind::bond, 5, start_));
  d.travel.spends.push_back(VitalitySpend{.id = "s", .tripId = "trip_1", .amount = 4, .at = start_});
  const int64_t now = ends_ + 5'000;
  ASSERT_EQ(settle_trip(d, "trip_1", ends_), true);

  EXPECT_FALSE(d.travel.active);
  ASSERT_EQ(d.travel.trips.size(), 1u);
  const Trip& t = d.travel.trips[0];
  EXPECT_EQ(t.status, "settled");
  EXPECT_EQ(t.growthAtReturn, std::optional<int64_t>(37));
  EXPECT_EQ(t.todayLeftAtReturn, std::optional<int64_t>(30 + 7 + 100 - 4));  // the whole logical day
  ASSERT_TRUE(t.experience);
  EXPECT_EQ(t.experience->templateVersion, "travel_v1");
  EXPECT_EQ(t.experience->inputs, "green|3|12000|1");
  Trip probe = away_trip("trip_1", place("node/123"));
  EXPECT_EQ(t.experience->lines, compose_trip_lines(d, probe));
  ASSERT_TRUE(t.receipt);
  EXPECT_EQ(t.receipt->no, 1u);
  EXPECT_EQ(d.travel.nextReceiptNo, 2u);
  EXPECT_EQ(t.receipt->printedAt, std::optional<int64_t>(ends_));
  EXPECT_FALSE(t.receipt->tornAt);
  const auto& s = t.receipt->snapshot;
  EXPECT_EQ(s.originLabel, "家");
  EXPECT_EQ(s.originSource, "ip");
  EXPECT_EQ(s.durationMs, 2'700'000);
  EXPECT_EQ(s.todayLeft, 133);
  EXPECT_EQ(s.growth, 37);
  EXPECT_EQ(s.experience, t.experience->lines);
  EXPECT_EQ(s.collectible, t.collectible);
  EXPECT_EQ(s.place, t.place);
  EXPECT_EQ(s.lines, compose_trip_receipt_lines(t, 1, s.experience, t.collectible, 133, 37));
  EXPECT_EQ(s.lines.size(), 23u);  // 12 before the three lines, 8 after
  EXPECT_EQ(d.pet.life.lastReturnedTripId, std::optional<std::string>("trip_1"));
  (void)now;
}

TEST_F(TripSettle, ReceiptNumbers) {
  for (auto [stored, printed, next] : {std::tuple{0u, 1u, 2u},
                                       {7u, 7u, 8u},
                                       {std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max(),
                                        std::numeric_limits<uint32_t>::max()}}) {
    StoreData d = doc_with_active();
    d.travel.nextReceiptNo = stored;
    ASSERT_TRUE(settle_trip(d, "trip_1", ends_ + 1));
    EXPECT_EQ(d.travel.trips[0].receipt->no, printed);
    EXPECT_EQ(d.travel.nextReceiptNo, next);
  }
}

TEST_F(TripSettle, AiDraftLinesAndSouvenirText) {
  StoreData d = doc_with_active();
  d.ai.travelDrafts["trip_1"] =
      TravelAiDraft{.tripId = "trip_1", .lines = {"甲", "乙"}, .collectibleText = "AI 的小物"};
  d.ai.travelDrafts["other"] = TravelAiDraft{.tripId = "other"};
  ASSERT_TRUE(settle_trip(d, "trip_1", ends_));
  const Trip& t = d.travel.trips[0];
  EXPECT_EQ(t.experience->templateVersion, "ai_v1");
  EXPECT_EQ(t.experience->lines, (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(t.collectible->text, "AI 的小物");
  EXPECT_FALSE(d.ai.travelDrafts.contains("trip_1"));
  EXPECT_TRUE(d.ai.travelDrafts.contains("other"));

  StoreData e = doc_with_active();
  e.ai.travelDrafts["trip_1"] = TravelAiDraft{.tripId = "trip_1", .collectibleText = "只有小物"};
  ASSERT_TRUE(settle_trip(e, "trip_1", ends_));
  EXPECT_EQ(e.travel.trips[0].experience->templateVersion, "travel_v1");
  EXPECT_EQ(e.travel.trips[0].experience->lines.size(), 3u);
  EXPECT_EQ(e.travel.trips[0].collectible->text, "只有小物");
  EXPECT_TRUE(e.ai.travelDrafts.empty());
}

TEST_F(TripSettle, SouvenirsByPlace) {
  EXPECT_EQ(souvenir_name("osm:node/123", "green"), "梧桐叶书签");
  EXPECT_EQ(souvenir_name("osm:node/123", "city"), "晴天便利贴");
  EXPECT_EQ(souvenir_id("osm:node/123"), "col_osm_node_123");
  EXPECT_EQ(souvenir_id("osm:西湖/1"), "col_osm____1");  // one "_" per character: ":", "西", "湖", "/"

  StoreData d = doc_with_active();
  ASSERT_TRUE(settle_trip(d, "trip_1", ends_));
  const Collectible first = *d.travel.trips[0].collectible;
  EXPECT_EQ(first.id, "col_osm_node_123");
  EXPECT_EQ(first.name, "梧桐叶书签");
  EXPECT_EQ(first.family, "green");
  EXPECT_EQ(first.text, "按那个地方画的小物，不声称是实物样本。");
  EXPECT_EQ(first.firstAt, ends_);
  EXPECT_EQ(first.visitCount, 1u);

  Trip again = away_trip("trip_2", place("node/123"));
  again.startedAt += 86'400'000;
  again.endsAt += 86'400'000;
  again.visitNo = 2;
  d.travel.active = again;
  ASSERT_TRUE(settle_trip(d, "trip_2", again.endsAt));
  ASSERT_EQ(d.travel.collectibles.size(), 1u);
  EXPECT_EQ(d.travel.collectibles[0].visitCount, 2u);
  EXPECT_EQ(d.travel.collectibles[0].firstAt, ends_);
  EXPECT_EQ(d.travel.collectibles[0].name, first.name);
  EXPECT_EQ(d.travel.trips[1].collectible, d.travel.collectibles[0]);
  EXPECT_EQ(d.travel.trips[1].receipt->snapshot.lines[17], "梧桐叶书签 / 第 2 次");

  // Categories outside the five families draw from the city row.
  for (const char* category : {"city", "shop", ""}) {
    StoreData c = doc_with_active("t", place("node/123", category));
    ASSERT_TRUE(settle_trip(c, "t", ends_));
    EXPECT_EQ(c.travel.collectibles[0].family, "city");
    EXPECT_EQ(c.travel.collectibles[0].name, "晴天便利贴");
  }
}

TEST_F(TripSettle, ASouvenirIdNeverOverwritesAnotherPlace) {
  StoreData d = doc_with_active("t1", place("node/1"));
  ASSERT_TRUE(settle_trip(d, "t1", ends_));
  d.travel.active = away_trip("t2", place("node_1"));  // same id text, another place
  ASSERT_TRUE(settle_trip(d, "t2", ends_));
  d.travel.active = away_trip("t3", place("node:1"));
  ASSERT_TRUE(settle_trip(d, "t3", ends_));
  d.travel.active = away_trip("t4", place("node_1"));  // revisit goes by placeId
  ASSERT_TRUE(settle_trip(d, "t4", ends_));
  ASSERT_EQ(d.travel.collectibles.size(), 3u);
  EXPECT_EQ(d.travel.collectibles[0].id, "col_osm_node_1");
  EXPECT_EQ(d.travel.collectibles[0].placeId, "osm:node/1");
  EXPECT_EQ(d.travel.collectibles[0].visitCount, 1u);
  EXPECT_EQ(d.travel.collectibles[1].id, "col_osm_node_1_2");
  EXPECT_EQ(d.travel.collectibles[1].placeId, "osm:node_1");
  EXPECT_EQ(d.travel.collectibles[1].visitCount, 2u);
  EXPECT_EQ(d.travel.collectibles[2].id, "col_osm_node_1_3");
}

TEST_F(TripSettle, TearKeepsTheFirstTimeAndOnlyTheFirstTrip) {
  StoreData d = doc_with_active();
  ASSERT_TRUE(settle_trip(d, "trip_1", ends_));
  Trip twin = d.travel.trips[0];
  twin.receipt->tornAt.reset();
  d.travel.trips.push_back(twin);  // a second trip with the same id
  Trip bare = away_trip("bare", place("x"));
  bare.status = "settled";
  d.travel.trips.push_back(bare);
  tear_trip_receipt(d.travel.trips, "trip_1", 100);
  tear_trip_receipt(d.travel.trips, "trip_1", 200);
  EXPECT_EQ(d.travel.trips[0].receipt->tornAt, std::optional<int64_t>(100));
  EXPECT_FALSE(d.travel.trips[1].receipt->tornAt);
  const auto copy = d.travel.trips;
  tear_trip_receipt(d.travel.trips, "bare", 300);
  tear_trip_receipt(d.travel.trips, "missing", 300);
  EXPECT_EQ(d.travel.trips, copy);
}

}  // namespace
}  // namespace tide
