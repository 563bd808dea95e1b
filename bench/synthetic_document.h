// Synthetic documents for the benchmarks: N care events with the ledger and
// the other lists filled in proportion.
#pragma once

#include <string>

#include "core/schedule.h"
#include "store/store_data.h"

namespace tide::bench {

inline StoreData synthetic_document(int events) {
  StoreData d = default_store_data(1'700'000'000'000);
  const std::int64_t t0 = 1'700'000'000'000;
  d.events.reserve(static_cast<std::size_t>(events));
  d.ledger.reserve(static_cast<std::size_t>(events) * 4);
  for (int i = 0; i < events; ++i) {
    CareEvent e;
    const std::int64_t t = t0 + i * 600'000LL;
    e.id = "evt_" + std::to_string(t) + "_" + std::to_string(i);
    e.types =
        i % 3 == 0 ? std::vector<CareType>{CareType::water, CareType::eyes} : std::vector<CareType>{CareType::movement};
    e.source = i % 5 == 0 ? EventSource::systemInferred : EventSource::user;
    e.confirmedByUser = true;
    e.confirmation = "manual";
    e.startTime = t;
    e.endTime = t + 60'000;
    e.durationMs = 60'000;
    if (i % 3 == 0) e.amountMl = 250;
    e.note = i % 7 == 0 ? std::optional<std::string>("喝了一杯温水，感觉好多了") : std::nullopt;
    e.rewardGranted = true;
    e.createdAt = t;
    if (i % 4 == 0) e.revisions.push_back(Revision{t + 1000, {CareType::water}, t - 1000, t});
    for (CareType type : e.types) {
      const std::string src = e.id + ":" + std::string(enum_name(type));
      d.ledger.push_back(RewardEntry{src + ":energy", RewardKind::energy, 4, src, t});
      d.ledger.push_back(RewardEntry{src + ":bond", RewardKind::bond, 1, src, t});
    }
    d.events.push_back(std::move(e));
  }
  for (int i = 0; i < std::min(600, events / 2); ++i) {
    d.segments.push_back(ActivitySegment{"seg_" + std::to_string(t0 + i) + "_" + std::to_string(i), t0 + i * 1000LL,
                                         t0 + i * 1000LL + 999, ActivityState::active});
  }
  for (int i = 0; i < events / 100; ++i) {
    d.goals.push_back(Goal{"goal_" + std::to_string(i), "每天喝够八杯水", t0, t0, "2023-11-19", "day", t0, {}, {}});
    d.reflections.push_back(Reflection{"refl_" + std::to_string(i), "2023-11-14", "今天状态不错", "good", t0, t0});
  }
  for (int i = 0; i < 40; ++i)
    d.pet.daily.push_back(DailyEvent{"life_" + std::to_string(i), t0, "伙伴在窗边打了个盹。", "life"});
  for (int i = 0; i < 256; ++i) d.ops.push_back("op_" + std::to_string(i));
  return d;
}

// A home in 上海 with 40 kept places and `trips` settled trips with their
// receipts, trip i started at start(i).
template <class Start>
void add_travels(StoreData& d, int trips, Start start) {
  HomeFix home;
  home.label = "家";
  home.city = "上海";
  home.lat = 31.2;
  home.lon = 121.4;
  home.source = "manual";
  d.travel.home = home;
  for (int i = 0; i < 40; ++i)
    d.travel.candidates.push_back(PlaceSnapshot{"overture", "overture/" + std::to_string(i), "地方" + std::to_string(i),
                                                "green", 31.2 + 0.01 * i, 121.4 + 0.013 * i, std::nullopt,
                                                std::nullopt});
  for (int i = 0; i < trips; ++i) {
    Trip t;
    t.id = "trip_" + std::to_string(i);
    t.place = d.travel.candidates[static_cast<std::size_t>(i % 40)];
    t.startedAt = start(i);
    t.endsAt = t.startedAt + 2'700'000;
    t.status = "settled";
    t.visitNo = static_cast<uint32_t>(i / 40 + 1);
    Receipt r;
    r.no = static_cast<uint32_t>(i + 1);
    r.printedAt = t.endsAt;
    r.snapshot.place = t.place;
    r.snapshot.lines.assign(23, "TRIP RECEIPT              No. 0001");
    r.snapshot.experience.assign(3, "街角有人等车，有人拎着菜，城市照常运转。");
    r.snapshot.collectible = Collectible{"col_" + std::to_string(i % 40),
                                         "overture:" + t.place.providerId,
                                         "梧桐叶书签",
                                         "green",
                                         "按那个地方画的小物，不声称是实物样本。",
                                         t.endsAt,
                                         1};
    t.receipt = std::move(r);
    t.collectible = t.receipt->snapshot.collectible;
    d.travel.trips.push_back(std::move(t));
  }
}

// A long history as years of use leave it: `events` care events spread evenly
// over `years` years that end just before `now` (water, eyes and movement in
// turn, a note on one in seven, a revision on one in twenty), three ledger
// entries for each, and in proportion one goal for every 200 events, one
// diary note for every 80 and one settled trip with its receipt for every 80.
inline StoreData history_document(int events, int years, std::int64_t now) {
  const std::int64_t span = static_cast<std::int64_t>(years) * 365 * 86'400'000LL;
  const std::int64_t t0 = now - span;
  StoreData d = default_store_data(t0);
  d.onboardingDone = true;
  d.events.reserve(static_cast<std::size_t>(events));
  d.ledger.reserve(static_cast<std::size_t>(events) * 3);
  const std::int64_t step = span / std::max(events, 1);
  for (int i = 0; i < events; ++i) {
    CareEvent e;
    const std::int64_t t = t0 + i * step;
    e.id = "evt_" + std::to_string(t) + "_" + std::to_string(i);
    e.types = {static_cast<CareType>(i % 3)};
    e.confirmedByUser = true;
    e.confirmation = "manual";
    e.startTime = t;
    e.endTime = t + 60'000;
    e.durationMs = 60'000;
    if (i % 3 == 0) e.amountMl = 250;
    if (i % 7 == 0) e.note = "喝了一杯温水，感觉好多了";
    e.rewardGranted = true;
    e.createdAt = t;
    if (i % 20 == 0) e.revisions.push_back(Revision{t + 1000, e.types, t - 1000, t});
    const std::string src = e.id + ":" + std::string(enum_name(e.types[0]));
    d.ledger.push_back(RewardEntry{src + ":energy", RewardKind::energy, 4, e.id, t});
    d.ledger.push_back(RewardEntry{src + ":xp", RewardKind::xp, 2, e.id, t});
    d.ledger.push_back(RewardEntry{src + ":bond", RewardKind::bond, 1, e.id, t});
    d.events.push_back(std::move(e));
  }
  for (int i = 0; i < 600; ++i) {
    const std::int64_t s = now - (600 - i) * 600'000LL;
    d.segments.push_back(ActivitySegment{"seg_" + std::to_string(s), s, s + 600'000,
                                         i % 4 == 0 ? ActivityState::idle : ActivityState::active});
  }
  for (int i = 0; i < events / 200; ++i) {
    const std::int64_t t = t0 + i * 200 * step;
    Goal g{"goal_" + std::to_string(t),
           "每天喝够八杯水",
           t,
           t,
           std::nullopt,
           "day",
           std::nullopt,
           std::nullopt,
           std::nullopt};
    if (i % 2 == 0) g.doneAt = t + 3'600'000;
    d.goals.push_back(std::move(g));
  }
  for (int i = 0; i < events / 80; ++i) {
    const std::int64_t t = t0 + i * 80 * step;
    d.reflections.push_back(
        Reflection{"refl_" + std::to_string(t), logical_day_key(t, 4), "今天状态不错，下午散了步。", "good", t, t});
  }
  add_travels(d, events / 80, [&](int i) { return t0 + i * 80 * step; });
  return d;
}

}  // namespace tide::bench
