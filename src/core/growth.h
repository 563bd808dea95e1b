#pragma once
// Growth stages from the ledger, today's vitality, the journeys' unlocking,
// views and completion, the operation-id ring and the goal text check.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journeys.h"
#include "core/rewards.h"
#include "store/store_data.h"

namespace tide {

struct StageInfo {
  std::string_view name;
  uint32_t index = 0;
  bool hasNext = false;
  int64_t nextThreshold = 0;  // meaningful when hasNext
};

StageInfo stage_for_energy(int64_t total);
StageInfo stage_for_xp(int64_t total);
std::string_view stage_name(uint32_t index);

// min(4, max(energy stage, travel.maxStage, xp stage)).
// With a tally, its sums stand for the ledger's (it is brought up to date first).
uint32_t current_stage(const StoreData& doc, LedgerTally* tally = nullptr);

// Energy earned on the logical day of now minus the unrefunded spends of
// that day, never below 0. A tally in step with the ledger that finds it in
// time order lets only the ledger's end be read.
int64_t today_vitality(const StoreData& doc, int64_t now_ms, const LedgerTally* tally = nullptr);

// Events confirmed by the user with at least one type.
uint64_t confirmed_care_count(const StoreData& doc);

JourneyState* find_journey_state(std::vector<JourneyState>& journeys, std::string_view id);
const JourneyState* find_journey_state(const std::vector<JourneyState>& journeys, std::string_view id);
JourneyState& get_or_add_journey_state(StoreData& doc, const JourneyDefinition& def);
bool journey_requirements_met(uint32_t min_stage, uint64_t min_cares, const StoreData& doc);

// What the journeys' requirements read, taken once for a pass over every
// definition: the stage and the confirmed cares (counted only as far as the
// largest requirement, which is all a comparison can tell).
struct GrowthStanding {
  uint32_t stage = 0;
  uint64_t cares = 0;
  bool meets(uint32_t min_stage, uint64_t min_cares) const { return stage >= min_stage && cares >= min_cares; }
};
GrowthStanding growth_standing(const StoreData& doc, LedgerTally* tally = nullptr);

void unlock_journeys(StoreData& doc, int64_t now_ms, LedgerTally* tally = nullptr);

struct JourneyView {
  std::string id;
  std::string kind;
  std::string title;
  std::string place;
  std::string summary;
  std::string entryHint;
  bool unlocked = false;
  bool available = false;
  bool completed = false;
  uint64_t step = 0;
  uint64_t stepCount = 0;
  std::optional<std::string> prompt;
  std::vector<std::string> choices;
  std::optional<std::string> result;
  std::optional<std::string> souvenir;
  std::string nextPreview;
  bool started = false;
  std::optional<int64_t> startedAt;
  std::vector<std::string> trail;
  friend bool operator==(const JourneyView&, const JourneyView&) = default;
};

JourneyView build_growth_journeys_view(const JourneyDefinition& def, const JourneyState* state, const StoreData& doc);
JourneyView build_growth_journeys_view(const JourneyDefinition& def, const JourneyState* state,
                                       const GrowthStanding& standing);

// Adds "disc_{id}" and "souv_{id}" once each.
void record_journey_completion(const JourneyDefinition& def, StoreData& doc, int64_t now_ms);

inline constexpr std::size_t kMaxStoredOpIds = 256;
void remember_op_id(StoreData& doc, std::string_view op_id);

// The trimmed goal text, or "写一句话再保存" / "目标最多 80 个字符".
std::expected<std::string, std::string> validate_goal_text(std::string_view text);

}  // namespace tide
