// Trip rules over the stored travel records.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/travel_records.h"

namespace tide {

// Tears the receipt of the first trip with this id whose receipt is printed
// and not yet torn (`tornAt` = now); any other trip list is left alone.
void tear_trip_receipt(std::vector<Trip>& trips, std::string_view tripId, int64_t now);

}  // namespace tide
