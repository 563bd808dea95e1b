#pragma once
// What a confirmed care earns: energy and bond per care type, at most once
// per type in ten minutes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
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

// What the host keeps of the reward ledger between reads, brought up to date
// from the entries added at its end since: a year's ledger is hundreds of
// thousands of entries, and the tick and every tap read it. Entries are only
// ever added at the end, removed or reordered, never changed in place; a
// ledger that is not the one read plus entries at its end (its first or last
// read entry moved) is read again whole.
struct LedgerTally {
  std::size_t count = 0;
  std::string firstId;
  std::string lastId;
  // The sums by kind.
  int64_t energy = 0;
  int64_t xp = 0;
  int64_t bond = 0;
  // Whether no entry was made earlier than the one before it: then the
  // entries of a recent day are all at the ledger's end.
  bool inTimeOrder = true;
  int64_t lastCreatedAt = 0;
  // By care type: the latest creation time of an entry a care of that type
  // earned (sourceEventId ending in ":{type}"), as find_event_type_reward
  // answers it without an exclusion.
  std::array<std::optional<int64_t>, 3> latestByType{};
  void update(const std::vector<RewardEntry>& ledger);
  // Whether the tally was last brought up to date with this ledger (as far
  // as its length and its first and last entries tell).
  bool matches(const std::vector<RewardEntry>& ledger) const {
    return count == ledger.size() && (count == 0 || (ledger.front().id == firstId && ledger.back().id == lastId));
  }
};

// The entries the event earns (not yet appended to the ledger). With a
// tally, the tally is brought up to date and the ledger not read again.
std::vector<RewardEntry> rewards_for_event(const CareEvent& event, const std::vector<RewardEntry>& ledger,
                                           int64_t now_ms, LedgerTally* tally = nullptr);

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
