// The printed lines of a trip receipt, frozen into the trip when it is
// settled: monospaced layout with fixed label widths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/travel_records.h"

namespace tide {

// Local "%H:%M" of the time; empty when it cannot be placed.
std::string clock_label(int64_t ms);

// Twelve lines before the experience lines and eight after them (seven
// without a souvenir).
std::vector<std::string> compose_trip_receipt_lines(const Trip& trip, uint32_t receiptNo,
                                                    const std::vector<std::string>& experience,
                                                    const std::optional<Collectible>& souvenir, int64_t todayLeft,
                                                    int64_t growth);

}  // namespace tide
