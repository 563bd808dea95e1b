#pragma once
// The tick's context step: sample (on sample ticks), daylight, trackers,
// slot statistics and the live context vector, in that order, over the
// host's runtime and the document. Runs under both host locks; the slow
// probes were read before the locks were taken.

#include <cstdint>

#include "host/tick/context_sampling.h"
#include "host/runtime.h"
#include "store/store_data.h"

namespace tide {

struct ContextStepInputs {
  std::int64_t now = 0;
  std::int64_t w = 0;                            // the tick's elapsed time
  ActivityState state = ActivityState::unknown;  // adopted this tick
  const ContextReadings* readings = nullptr;     // set on sample ticks only
};

// Returns whether the document changed (a context slot was written).
bool context_step(HostRuntime& rt, StoreData& doc, const ContextStepInputs& in);

}  // namespace tide
