#pragma once
// What a confirmed care earns: energy and bond per care type, at most once
// per type in ten minutes.

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/store_data.h"

namespace tide {

// A type that earned within this window earns nothing again.
inline constexpr int64_t kRewardThrottleMs = 600'000;

struct CareReward {
  int64_t energy = 0;
  int64_t bond = 0;
};
CareReward care_reward(CareType t);

// The entries the event earns (not yet appended to the ledger).
std::vector<RewardEntry> rewards_for_event(const CareEvent& event, const std::vector<RewardEntry>& ledger,
                                           int64_t now_ms);

struct TypeRewardLookup {
  bool found = false;
  int64_t latestCreatedAt = 0;
};
// Entries of the care type outside the exclusion prefix (none when empty).
TypeRewardLookup find_event_type_reward(const std::vector<RewardEntry>& ledger, CareType type,
                                        std::string_view exclusion_prefix);

void append_reward_entries(StoreData& doc, std::vector<RewardEntry> entries);

// Removes every entry whose sourceEventId starts with "{eventId}:".
void remove_event_rewards(StoreData& doc, std::string_view event_id);

std::vector<RewardEntry> ledger_with_source_suffix(const std::vector<RewardEntry>& ledger, std::string_view suffix);
std::vector<RewardEntry> ledger_without_source_prefix(const std::vector<RewardEntry>& ledger, std::string_view prefix);
std::vector<RewardEntry> ledger_with_source_prefix(const std::vector<RewardEntry>& ledger, std::string_view prefix);

}  // namespace tide
