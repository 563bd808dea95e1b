#pragma once
// Rules over the context statistics: the bounded slot list, the baseline of
// the user's usual rhythm and the compact matrix that AI prompts carry.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/context_records.h"

namespace tide {

inline constexpr std::size_t kMaxContextSlots = 75;

struct ContextBaseline {
  uint32_t sampleDays = 0;
  std::optional<uint8_t> typicalOffworkHour;
  float medianUnbrokenMin = 35.0f;
  float normalSwitchPer10m = 6.0f;
  float avgSlotActiveMin = 60.0f;
};

// The live context vector computed by the tick.
struct LiveContextVector {
  float visualLoad = 0.0f;
  float cognitiveLoad = 0.0f;
  float bodyLoad = 0.0f;
  float windowOpenness = 0.0f;
  float rhythmDrift = 0.0f;
};

// The record of (date, slot), appended with zero counters when missing; the
// list is then cut to the newest 75. The reference stays valid until the
// list changes again.
ContextSlotAggregate& get_or_push_context_slot(std::vector<ContextSlotAggregate>& slots, std::string_view date,
                                               std::string_view slot);

// median(samples) × w + default × (1 − w); the default alone without samples.
float blend_median(float w, std::vector<float> samples, float fallback);

ContextBaseline build_context_baseline(const std::vector<ContextSlotAggregate>& slots,
                                       std::optional<uint8_t> typical_offwork_hour);

nlohmann::json build_context_matrix(const ContextState& state, const ContextBaseline& baseline,
                                    const std::optional<LiveContextVector>& live, int64_t now_ms, uint8_t cutoff_hour);

}  // namespace tide
