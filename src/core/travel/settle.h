// Bringing a trip home: the settlement with its lines, souvenir and
// numbered receipt, and tearing off a printed receipt.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store_data.h"

namespace tide {

inline constexpr std::string_view kTripNotFound = "找不到这趟旅行";
inline constexpr std::string_view kTripNotDue = "还没到回来的时间";
inline constexpr std::string_view kDefaultSouvenirText = "按那个地方画的小物，不声称是实物样本。";

// The souvenir name of a place key and family (index = FNV-1a 64 of the key
// modulo 4).
std::string_view souvenir_name(std::string_view placeKey, std::string_view family);

// "col_" + the key with every character that is not an ASCII letter or digit
// replaced by one "_".
std::string souvenir_id(std::string_view placeKey);

// Creates or updates the souvenir of the place after one more visit and
// stores it in the list, which it answers a copy of. Lookup and replacement
// go by placeId; a new souvenir whose id another place's souvenir already
// holds takes the first free "{id}_2", "{id}_3", ….
Collectible record_souvenir(std::vector<Collectible>& collectibles, const PlaceSnapshot& place, int64_t endsAt,
                            const std::optional<std::string>& draftText);

// Energy entries created at or before `at`, summed (wrapping).
int64_t growth_total_at(const std::vector<RewardEntry>& ledger, int64_t at);

// Settles the active trip when its id is `tripId` and `now` is at or after
// its endsAt. True when a trip was settled, false when none was active; the
// errors are kTripNotFound and kTripNotDue, with the trip left active. The
// highest stage is raised in every case. The caller holds the document lock
// and saves.
std::expected<bool, std::string> settle_trip(StoreData& doc, std::string_view tripId, int64_t now);

// Tears the receipt of the first trip with this id when it is printed and
// not yet torn (`tornAt` = now); a later trip with the same id is left alone.
void tear_trip_receipt(std::vector<Trip>& trips, std::string_view tripId, int64_t now);

}  // namespace tide
