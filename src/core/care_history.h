// What the snapshot and the tick read of the care records every second: the
// care types the user ever confirmed, whether any care was confirmed at all,
// how many, and whether the records are in the order of their start times
// (then a day's or a week's records are found by a search from the end).
// Kept up to date from what changed in the list: a record added is counted
// alone; a change anywhere else counts the list again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "store/event_records.h"
#include "store/record_list.h"

namespace tide {

struct CareHistory {
  std::uint64_t revision = 0;  // the list's revision counted (0: none yet)
  std::size_t counted = 0;     // records counted
  std::array<bool, 3> recorded{};  // by care type: in a record the user confirmed
  std::uint64_t cares = 0;         // records the user confirmed that have a type
  std::size_t descents = 0;        // records that start before the one ahead of them
  std::int64_t lastStart = std::numeric_limits<std::int64_t>::min();

  void update(const RecordList<CareEvent>& events);
  std::set<CareType> recorded_types() const;
  bool in_time_order() const { return descents == 0; }
};

// Where the records that start at or after `from` begin: found by a search
// when `history` counted this very list in start order; else 0 (every
// record is then to be looked at).
std::size_t first_starting_from(const RecordList<CareEvent>& events, const CareHistory& history, std::int64_t from);

}  // namespace tide
