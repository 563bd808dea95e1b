#pragma once
// Small builders for documents, events, segments and ledger entries.

#include <optional>
#include <string>
#include <vector>

#include "store/store_data.h"

namespace tide::testing {

inline CareItemState care_item(bool enabled, uint32_t interval_min, int64_t elapsed_ms, int64_t started_at = 0,
                               std::optional<int64_t> last_confirmed = std::nullopt) {
  CareItemState s;
  s.enabled = enabled;
  s.intervalMin = interval_min;
  s.elapsedMs = elapsed_ms;
  s.startedAt = started_at;
  s.lastConfirmedAt = last_confirmed;
  return s;
}

inline CareState care_state(std::optional<CareItemState> water, std::optional<CareItemState> eyes,
                            std::optional<CareItemState> movement) {
  CareState c;
  c.items.clear();
  if (water) c.items[CareType::water] = *water;
  if (eyes) c.items[CareType::eyes] = *eyes;
  if (movement) c.items[CareType::movement] = *movement;
  return c;
}

inline CareEvent care_event(std::string id, std::vector<CareType> types, int64_t start,
                            std::optional<uint32_t> ml = std::nullopt, bool confirmed = true) {
  CareEvent e;
  e.id = std::move(id);
  e.types = std::move(types);
  e.confirmedByUser = confirmed;
  e.startTime = start;
  e.endTime = start;
  e.createdAt = start;
  e.amountMl = ml;
  return e;
}

inline ActivitySegment segment(std::string id, int64_t start, std::optional<int64_t> end, ActivityState state) {
  ActivitySegment s;
  s.id = std::move(id);
  s.start = start;
  s.end = end;
  s.state = state;
  return s;
}

inline RewardEntry reward(std::string source, RewardKind kind, int64_t amount, int64_t at) {
  RewardEntry e;
  e.id = source + ":" + std::string(enum_name(kind));
  e.kind = kind;
  e.amount = amount;
  e.sourceEventId = std::move(source);
  e.createdAt = at;
  return e;
}

// A default document with no pet diary or care timers to distract.
inline StoreData empty_doc() {
  StoreData doc = default_store_data(0);
  return doc;
}

}  // namespace tide::testing
