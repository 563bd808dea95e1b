#include "poi_index/poi_identity.h"

#include <bit>

#include "core/places/builtin_data.h"

namespace tide {

namespace {

uint32_t le32(std::string_view s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::optional<PoiIds> poi_ids_open(std::string_view text, const PoiIndex& index) {
  PoiIds ids;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    const std::string_view id = text.substr(0, end);
    if (!ids.ordinals.emplace(id, static_cast<uint32_t>(ids.byOrdinal.size())).second) return std::nullopt;
    ids.byOrdinal.push_back(id);
    text.remove_prefix(end + 1);
  }
  PoiIndex plain = index;
  plain.ids = nullptr;
  PoiCursor cursor = poi_index_cursor(plain);
  while (auto r = poi_index_next(cursor)) ids.positions.emplace_back(r->lat, r->lon);
  if (ids.byOrdinal.size() != index.count || ids.positions.size() != index.count) return std::nullopt;
  return ids;
}

std::optional<PoiEarlier> poi_earlier_open(std::string_view blob) {
  constexpr std::string_view kMagic("TWPOLD1\0", 8);
  constexpr std::size_t kRecord = 16;
  if (blob.size() < 12 || blob.substr(0, 8) != kMagic) return std::nullopt;
  PoiEarlier out;
  const uint32_t builds = le32(blob, 8);
  std::size_t at = 12;
  for (uint32_t b = 0; b < builds; ++b) {
    if (blob.size() - at < 4) return std::nullopt;
    const uint32_t count = le32(blob, at);
    at += 4;
    if ((blob.size() - at) / kRecord < count) return std::nullopt;
    auto& records = out.builds.emplace_back();
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i, at += kRecord) {
      PoiEarlierRecord r;
      r.nameHash = le32(blob, at);
      r.lat = std::bit_cast<float>(le32(blob, at + 4));
      r.lon = std::bit_cast<float>(le32(blob, at + 8));
      if (const uint32_t ordinal = le32(blob, at + 12); ordinal != 0xFFFFFFFFu) r.ordinal = ordinal;
      records.push_back(r);
    }
  }
  if (at != blob.size()) return std::nullopt;
  return out;
}

const PoiEarlier& poi_earlier() {
  static const PoiEarlier table = [] {
    // Earlier builds of the built-in index say nothing about another index.
    if (read_override("TIDE_WELL_POI_INDEX").read) return PoiEarlier{};
    return poi_earlier_open(builtin_poi_earlier_blob()).value_or(PoiEarlier{});
  }();
  return table;
}

uint32_t poi_name_hash(std::string_view name) {
  uint32_t h = 0x811C9DC5u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x01000193u;
  return h;
}

}  // namespace tide
