// Synthetic documents for the benchmarks: N care events with the ledger and
// the other lists filled in proportion.
#pragma once

#include <string>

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
    e.types = i % 3 == 0 ? std::vector<CareType>{CareType::water, CareType::eyes} : std::vector<CareType>{CareType::movement};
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
  for (int i = 0; i < 40; ++i) d.pet.daily.push_back(DailyEvent{"life_" + std::to_string(i), t0, "伙伴在窗边打了个盹。", "life"});
  for (int i = 0; i < 256; ++i) d.ops.push_back("op_" + std::to_string(i));
  return d;
}

}  // namespace tide::bench
