#include "poi_index/poi_index.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "core/places/builtin_data.h"
#include "core/text.h"
#include "poi_index/poi_identity.h"

namespace tide {

namespace {

constexpr std::array<std::string_view, 7> kCategoryNames{"water", "green", "high", "old", "museum", "city", "other"};

uint32_t le32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

float lef32(const char* p) { return std::bit_cast<float>(le32(p)); }

}  // namespace

PoiIndex poi_index_open(std::string_view blob) {
  PoiIndex index;
  index.bytes = blob;
  if (blob.size() >= kPoiHeaderSize) index.count = le32(blob.data() + 12);
  return index;
}

const PoiIndex& poi_index() {
  static const std::string bytes = builtin_or_override(builtin_poi_index_blob(), "TIDE_WELL_POI_INDEX");
  static const std::optional<PoiIds> ids = [] {
    // Another index has other records: the built-in ids would name them wrongly.
    if (read_override("TIDE_WELL_POI_INDEX").read) return std::optional<PoiIds>();
    return poi_ids_open(builtin_poi_ids_text(), poi_index_open(bytes));
  }();
  static const PoiIndex index = [] {
    PoiIndex i = poi_index_open(bytes);
    if (ids) i.ids = &*ids;
    return i;
  }();
  return index;
}

PoiCursor poi_index_cursor(const PoiIndex& index) {
  PoiCursor c;
  if (index.bytes.size() >= kPoiHeaderSize) c.data = index.bytes.substr(kPoiHeaderSize);
  c.remaining = index.count;
  c.ids = index.ids;
  return c;
}

std::optional<PoiRecord> poi_index_next(PoiCursor& c) {
  if (c.remaining == 0) return std::nullopt;
  const std::size_t left = c.data.size() - c.pos;
  if (left < 2) return std::nullopt;
  const char* p = c.data.data() + c.pos;
  const std::size_t n =
      static_cast<unsigned char>(p[0]) | (static_cast<std::size_t>(static_cast<unsigned char>(p[1])) << 8);
  if (n == 0 || left - 2 < n + 10) {
    c.remaining = 0;
    return std::nullopt;
  }
  const std::string_view name(p + 2, n);
  if (!valid_utf8(name)) return std::nullopt;
  PoiRecord r;
  r.name = name;
  if (c.ids && c.ordinal < c.ids->byOrdinal.size()) r.id = c.ids->byOrdinal[c.ordinal];
  r.ordinal = c.ordinal;
  r.lat = lef32(p + 2 + n);
  r.lon = lef32(p + 6 + n);
  r.code = static_cast<uint8_t>(p[10 + n]);
  r.score = static_cast<uint8_t>(p[11 + n]);
  c.pos += 12 + n;
  --c.remaining;
  ++c.ordinal;
  return r;
}

std::optional<std::string_view> poi_category_name(uint8_t code) {
  if (code >= kCategoryNames.size()) return std::nullopt;
  return kCategoryNames[code];
}

std::optional<PlaceSnapshot> poi_record_place(const PoiRecord& r) {
  const auto category = poi_category_name(r.code);
  if (!category) return std::nullopt;
  PlaceSnapshot p;
  p.provider = "overture";
  p.providerId = "overture/" + (r.id.empty() ? std::to_string(r.ordinal) : std::string(r.id));
  p.name = std::string(r.name);
  p.category = std::string(*category);
  p.lat = static_cast<double>(r.lat);
  p.lon = static_cast<double>(r.lon);
  return p;
}

}  // namespace tide
