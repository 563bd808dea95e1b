#pragma once
// Made-up care records for the documents the tests and the benchmarks build.

#include <cstdint>
#include <string>

#include "store/store_data.h"

namespace tide {

// The i-th of a run of a user's manual records, at `at`: water, eyes and
// movement in turn, each water one a 250 ml cup, its reward already granted.
inline CareEvent sample_care_event(std::int64_t at, int i) {
  CareEvent e;
  e.id = "evt_" + std::to_string(at) + "_" + std::to_string(i);
  e.types = {static_cast<CareType>(i % 3)};
  e.confirmedByUser = true;
  e.confirmation = "manual";
  e.startTime = at;
  e.endTime = at;
  if (i % 3 == 0) e.amountMl = 250;
  e.rewardGranted = true;
  e.createdAt = at;
  return e;
}

}  // namespace tide
