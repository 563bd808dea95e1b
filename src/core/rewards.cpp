#include "core/rewards.h"
#include "core/saturating.h"

#include <algorithm>
#include <string>

namespace tide {

CareReward care_reward(CareType t) {
  switch (t) {
    case CareType::water:
      return {4, 1};
    case CareType::eyes:
      return {4, 1};
    case CareType::movement:
      return {6, 2};
  }
  return {};
}

TypeRewardLookup find_event_type_reward(const std::vector<RewardEntry>& ledger, CareType type,
                                        std::string_view exclusion_prefix) {
  const std::string suffix = ":" + std::string(enum_name(type));
  TypeRewardLookup out;
  for (const RewardEntry& e : ledger) {
    if (!e.sourceEventId.ends_with(suffix)) continue;
    if (!exclusion_prefix.empty() && e.sourceEventId.starts_with(exclusion_prefix)) continue;
    if (!out.found || e.createdAt > out.latestCreatedAt) out.latestCreatedAt = e.createdAt;
    out.found = true;
  }
  return out;
}

void LedgerTally::update(const std::vector<RewardEntry>& ledger) {
  const bool extends =
      count <= ledger.size() && (count == 0 || (ledger.front().id == firstId && ledger[count - 1].id == lastId));
  if (!extends) *this = LedgerTally{};
  for (std::size_t i = count; i < ledger.size(); ++i) {
    const RewardEntry& r = ledger[i];
    switch (r.kind) {
      case RewardKind::energy:
        sat_accumulate(energy, r.amount);
        break;
      case RewardKind::xp:
        sat_accumulate(xp, r.amount);
        break;
      case RewardKind::bond:
        sat_accumulate(bond, r.amount);
        break;
    }
    if (i > 0 && r.createdAt < lastCreatedAt) inTimeOrder = false;
    lastCreatedAt = r.createdAt;
    for (std::size_t t = 0; t < latestByType.size(); ++t) {
      const std::string_view name = enum_name(static_cast<CareType>(t));
      const std::string_view source = r.sourceEventId;
      if (source.size() > name.size() && source.ends_with(name) && source[source.size() - name.size() - 1] == ':')
        latestByType[t] = std::max(latestByType[t].value_or(r.createdAt), r.createdAt);
    }
  }
  if (count != ledger.size()) {
    count = ledger.size();
    firstId = count ? ledger.front().id : std::string();
    lastId = count ? ledger.back().id : std::string();
  }
}

std::vector<RewardEntry> rewards_for_event(const CareEvent& event, const std::vector<RewardEntry>& ledger,
                                           int64_t now_ms, LedgerTally* tally) {
  std::vector<RewardEntry> out;
  if (!event.confirmedByUser || event.types.empty()) return out;
  if (tally) tally->update(ledger);
  for (CareType t : event.types) {
    TypeRewardLookup prior;
    if (tally) {
      const auto& latest = tally->latestByType[static_cast<std::size_t>(t)];
      prior = TypeRewardLookup{latest.has_value(), latest.value_or(0)};
    } else {
      prior = find_event_type_reward(ledger, t, "");
    }
    if (prior.found && sat_sub(now_ms, prior.latestCreatedAt) < kRewardThrottleMs) continue;
    const CareReward r = care_reward(t);
    const std::string source = event.id + ":" + std::string(enum_name(t));
    for (auto [kind, amount] : {std::pair{RewardKind::energy, r.energy}, std::pair{RewardKind::bond, r.bond}}) {
      RewardEntry e;
      e.id = source + ":" + std::string(enum_name(kind));
      e.kind = kind;
      e.amount = amount;
      e.sourceEventId = source;
      e.createdAt = now_ms;
      out.push_back(std::move(e));
    }
  }
  return out;
}

void append_reward_entries(StoreData& doc, std::vector<RewardEntry> entries) {
  for (auto& e : entries) doc.ledger.push_back(std::move(e));
}

void remove_event_rewards(StoreData& doc, std::string_view event_id) {
  const std::string prefix = std::string(event_id) + ":";
  std::erase_if(doc.ledger, [&](const RewardEntry& e) { return e.sourceEventId.starts_with(prefix); });
}

std::vector<RewardEntry> ledger_with_source_suffix(const std::vector<RewardEntry>& ledger, std::string_view suffix) {
  std::vector<RewardEntry> out;
  for (const auto& e : ledger) {
    if (e.sourceEventId.ends_with(suffix)) out.push_back(e);
  }
  return out;
}

std::vector<RewardEntry> ledger_without_source_prefix(const std::vector<RewardEntry>& ledger, std::string_view prefix) {
  std::vector<RewardEntry> out;
  for (const auto& e : ledger) {
    if (!e.sourceEventId.starts_with(prefix)) out.push_back(e);
  }
  return out;
}

std::vector<RewardEntry> ledger_with_source_prefix(const std::vector<RewardEntry>& ledger, std::string_view prefix) {
  std::vector<RewardEntry> out;
  for (const auto& e : ledger) {
    if (e.sourceEventId.starts_with(prefix)) out.push_back(e);
  }
  return out;
}

}  // namespace tide
