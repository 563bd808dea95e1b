#include "core/places/earlier_places.h"

#include <charconv>
#include <map>
#include <string_view>

#include "core/travel/geo.h"

namespace tide {

namespace {

constexpr std::string_view kPrefix = "overture/";

// The ordinal of an "overture/{digits}" place; none for any other.
std::optional<uint64_t> stored_ordinal(const PlaceSnapshot& place) {
  if (place.provider != "overture" || !place.providerId.starts_with(kPrefix)) return std::nullopt;
  const char* first = place.providerId.data() + kPrefix.size();
  const char* last = place.providerId.data() + place.providerId.size();
  uint64_t ordinal = 0;
  auto [end, ec] = std::from_chars(first, last, ordinal);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return ordinal;
}

}  // namespace

std::optional<std::string> earlier_place_id(const PoiEarlier& earlier, const PoiIds& ids, const PlaceSnapshot& place) {
  const auto ordinal = stored_ordinal(place);
  if (!ordinal) return std::nullopt;
  const uint32_t hash = poi_name_hash(place.name);
  for (auto build = earlier.builds.rbegin(); build != earlier.builds.rend(); ++build) {
    if (*ordinal >= build->size()) continue;
    const PoiEarlierRecord& r = (*build)[*ordinal];
    if (r.nameHash != hash || distance_m(place.lat, place.lon, r.lat, r.lon) >= 200) continue;
    if (!r.ordinal || *r.ordinal >= ids.byOrdinal.size()) return std::nullopt;
    return std::string(kPrefix) + std::string(ids.byOrdinal[*r.ordinal]);
  }
  return std::nullopt;
}

std::size_t resolve_earlier_places(TravelState& travel) {
  return resolve_earlier_places(travel, poi_earlier(), poi_index().ids);
}

std::size_t resolve_earlier_places(TravelState& travel, const PoiEarlier& earlier, const PoiIds* ids) {
  if (!ids || earlier.builds.empty()) return 0;
  std::size_t changed = 0;
  std::map<std::string, std::string> keys;  // old key → new key, for the souvenirs
  auto resolve = [&](PlaceSnapshot& place) {
    auto id = earlier_place_id(earlier, *ids, place);
    if (!id) return;
    std::string old = place_key(place);
    place.providerId = std::move(*id);
    keys.emplace(std::move(old), place_key(place));
    ++changed;
  };
  for (auto& p : travel.candidates) resolve(p);
  if (travel.active) resolve(travel.active->place);
  for (auto& t : travel.trips) resolve(t.place);
  for (auto& c : travel.collectibles)
    if (auto it = keys.find(c.placeId); it != keys.end()) c.placeId = it->second;
  return changed;
}

}  // namespace tide
