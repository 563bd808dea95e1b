#include "core/travel.h"

namespace tide {

void tear_trip_receipt(std::vector<Trip>& trips, std::string_view tripId, int64_t now) {
  for (auto& trip : trips) {
    if (trip.id != tripId || !trip.receipt || trip.receipt->tornAt) continue;
    trip.receipt->tornAt = now;
    return;
  }
}

}  // namespace tide
