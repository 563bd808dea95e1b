#include "core/care_history.h"

#include <algorithm>

namespace tide {

namespace {

void count(CareHistory& h, const CareEvent& e) {
  if (e.confirmedByUser) {
    for (CareType t : e.types) h.recorded[static_cast<std::size_t>(t)] = true;
    if (!e.types.empty()) ++h.cares;
  }
  if (e.startTime < h.lastStart) ++h.descents;
  h.lastStart = e.startTime;
  ++h.counted;
}

}  // namespace

void CareHistory::update(const RecordList<CareEvent>& events) {
  const std::uint64_t now = events.revision();
  if (revision != 0 && now == revision) return;
  const auto change = revision != 0 ? events.changes_since(revision) : std::nullopt;
  // Records only added at the end: the counted ones stand.
  const bool added = change && change->back == 0 && change->front == counted && events.size() >= counted;
  if (!added) *this = CareHistory{};
  for (std::size_t i = counted; i < events.size(); ++i) count(*this, events[i]);
  revision = now;
}

std::set<CareType> CareHistory::recorded_types() const {
  std::set<CareType> out;
  for (std::size_t i = 0; i < recorded.size(); ++i)
    if (recorded[i]) out.insert(static_cast<CareType>(i));
  return out;
}

std::size_t first_starting_from(const RecordList<CareEvent>& events, const CareHistory& history, std::int64_t from) {
  if (!history.in_time_order() || history.revision != events.revision()) return 0;
  const auto it =
      std::partition_point(events.begin(), events.end(), [from](const CareEvent& e) { return e.startTime < from; });
  return static_cast<std::size_t>(it - events.begin());
}

}  // namespace tide
