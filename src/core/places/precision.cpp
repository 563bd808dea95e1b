#include "core/places/precision.h"

#include <charconv>
#include <string>

#include "core/places/builtin_data.h"
#include "core/travel/geo.h"

namespace tide {

std::optional<PoiPrecision> poi_precision_open(std::string_view blob) {
  constexpr std::string_view kMagic("TWPREC1\0", 8);
  if (blob.size() < 12 || blob.substr(0, 8) != kMagic) return std::nullopt;
  uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<unsigned char>(blob[8 + i]);
  if (blob.size() - 12 != count) return std::nullopt;
  return PoiPrecision{blob.substr(12)};
}

const PoiPrecision& poi_precision() {
  static const PoiPrecision table = [] {
    // Another index brings its own positions; the built-in flags would
    // describe records it does not have.
    if (read_override("TIDE_WELL_POI_INDEX").read) return PoiPrecision{};
    return poi_precision_open(builtin_poi_precision_blob()).value_or(PoiPrecision{});
  }();
  return table;
}

uint32_t poi_nearest_m(const PoiPrecision& precision, uint64_t ordinal) {
  if (ordinal >= precision.flags.size()) return 0;
  return precision.flags[ordinal] == 0 ? kSeatNearestM : kPlacedNearestM;
}

uint32_t place_nearest_m(const PoiPrecision& precision, const PoiIds* ids, const PlaceSnapshot& place) {
  constexpr std::string_view kPrefix = "overture/";
  if (place.provider != "overture" || precision.flags.empty()) return 0;
  const std::string_view id = place.providerId;
  if (!id.starts_with(kPrefix)) return 0;
  const std::string_view rest = id.substr(kPrefix.size());
  if (ids) {
    const auto it = ids->ordinals.find(rest);
    if (it == ids->ordinals.end() || it->second >= ids->positions.size()) return kSeatNearestM;
    const auto [lat, lon] = ids->positions[it->second];
    if (distance_m(place.lat, place.lon, lat, lon) >= 200) return kSeatNearestM;
    return poi_nearest_m(precision, it->second);
  }
  uint64_t ordinal = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ordinal);
  if (ec != std::errc() || end != rest.data() + rest.size() || rest.empty()) return 0;
  return poi_nearest_m(precision, ordinal);
}

uint32_t place_nearest_m(const PlaceSnapshot& place) {
  return place_nearest_m(poi_precision(), poi_index().ids, place);
}

}  // namespace tide
