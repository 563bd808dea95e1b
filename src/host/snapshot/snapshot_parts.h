// Pieces of the snapshot builder, kept apart so each block reads on its own.
#pragma once

#include "host/snapshot/snapshot.h"

namespace tide {

// With a writer, the receipts and collectibles are the ones it keeps.
TravelView travel_view(const StoreData& doc, int64_t now, int64_t energy, int64_t vitality, uint32_t stage,
                       const std::string& stageName, std::optional<int64_t> nextStageVitality,
                       SnapshotText* text = nullptr);
TripReceiptView build_trip_receipt_view(const Receipt& receipt, const std::string& tripId);
CollectibleView build_collectible_view(const Collectible& c, const std::string& placeName);

AiView ai_view(const HostRuntime& rt, const StoreData& doc, int64_t now, bool eventsInTimeOrder = false);
ReceiptStateView receipt_state_view(const HostRuntime& rt, const StoreData& doc, int64_t now, uint8_t cutoff);

}  // namespace tide
