#include "host/tick_upkeep.h"

namespace tide {

bool tick_pet_day(StoreData&, int64_t) { return false; }
bool tick_unlock_journeys(StoreData&, int64_t) { return false; }
bool tick_archive_goals(StoreData&, int64_t) { return false; }
std::optional<std::string> tick_settle_due_trip(StoreData&, int64_t) { return std::nullopt; }
ReceiptTickOutcome tick_automatic_receipts(HostRuntime&, StoreData&, const ReceiptTickInputs&) { return {}; }

}  // namespace tide
