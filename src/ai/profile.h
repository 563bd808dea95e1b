// The behaviour profile: a compact picture of the user's recent rhythm that
// the AI features put into their prompts, and its core, the fourteen-day
// behaviour summary that the snapshot shows. Both only read the document
// and take now from the caller.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "store/store_data.h"

namespace tide {

// Whether the chosen provider has what it needs to be asked (the switch
// `enabled` and the feature switches are not looked at).
bool is_ai_configured(const AiSettings& ai);

// The provider as usage events name it: "disabled", "openai_compatible",
// "ollama", "local_agent".
std::string_view ai_provider_telemetry_name(AiProvider p);

struct BehaviorSummary {
  uint32_t sampleDays = 0;
  uint32_t avgActiveMin = 0;
  std::optional<uint8_t> avgOffworkHour;
  std::optional<uint32_t> waterConfirmRate;
  std::optional<uint32_t> eyesConfirmRate;
  std::optional<uint32_t> movementConfirmRate;
  std::vector<uint8_t> snoozePeakHours;
  std::optional<CareType> strongestCare;
  std::optional<CareType> weakestCare;
  std::optional<std::string> recentMoodSummary;
  friend bool operator==(const BehaviorSummary&, const BehaviorSummary&) = default;
};

// Local midnight of the calendar day n days before time's local date (the
// earlier instant when repeated); time itself when there is none.
int64_t local_midnight_days_back(int64_t time, int n);

// Confirmed × 100 / (confirmed + dismissed + snoozed), rounded half up; none without any.
std::optional<uint32_t> prompt_confirm_rate(const std::vector<PromptOutcome>& outcomes, CareType type);

// Events known to be in the order of their start times are searched for
// the recent ones instead of read whole.
BehaviorSummary summarize_recent_mood(const StoreData& doc, int64_t now, bool eventsInTimeOrder = false);
nlohmann::json behavior_summary_json(const BehaviorSummary& s);

// The profile object (keys in byte order); contextMatrix only with both
// privacy switches on.
nlohmann::json build_behavior_profile(const StoreData& doc, int64_t now, const std::optional<LiveContextVector>& live);

}  // namespace tide
