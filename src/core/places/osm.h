// Overpass replies and the tag rules that turn map elements into places:
// exclusion, display name, category, position and region.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"
#include "store/travel_records.h"

namespace tide {

struct OverpassCenter {
  double lat = 0;
  double lon = 0;
  friend bool operator==(const OverpassCenter&, const OverpassCenter&) = default;
};

using OsmTags = std::map<std::string, std::string>;

struct OverpassElement {
  std::string type;
  uint64_t id = 0;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<OverpassCenter> center;
  OsmTags tags;
  friend bool operator==(const OverpassElement&, const OverpassElement&) = default;
};

struct OverpassResponse {
  std::vector<OverpassElement> elements;
  friend bool operator==(const OverpassResponse&, const OverpassResponse&) = default;
};

template <>
struct RecordInfo<OverpassCenter> {
  static constexpr std::string_view name = "OverpassCenter";
  static constexpr auto fields =
      field_list(defaulted_field("lat", &OverpassCenter::lat), defaulted_field("lon", &OverpassCenter::lon));
};

template <>
struct RecordInfo<OverpassElement> {
  static constexpr std::string_view name = "OverpassElement";
  static constexpr auto fields =
      field_list(defaulted_field("type", &OverpassElement::type), defaulted_field("id", &OverpassElement::id),
                 optional_field("lat", &OverpassElement::lat), optional_field("lon", &OverpassElement::lon),
                 optional_field("center", &OverpassElement::center), defaulted_field("tags", &OverpassElement::tags));
};

template <>
struct RecordInfo<OverpassResponse> {
  static constexpr std::string_view name = "OverpassResponse";
  static constexpr auto fields = field_list(defaulted_field("elements", &OverpassResponse::elements));
};

// The whole reply body as one JSON value (only white space may follow);
// a repeated record key or a tag value that is not text is an error, a tag
// key given twice keeps the later value.
std::expected<OverpassResponse, std::string> overpass_read_response(std::string_view body);

// A tag's value trimmed of white space; a missing or blank tag is none.
std::optional<std::string_view> tag_value(const OsmTags& tags, std::string_view key);

bool osm_is_excluded(const OsmTags& tags);
std::optional<std::string> osm_display_name(const OsmTags& tags);
std::optional<std::string_view> osm_category(const OsmTags& tags);
std::optional<PlaceSnapshot> osm_element_to_place(const OverpassElement& element);
// The same with another category rule (the place search widens it).
using OsmCategoryRule = std::optional<std::string_view> (*)(const OsmTags&);
std::optional<PlaceSnapshot> osm_element_to_place(const OverpassElement& element, OsmCategoryRule categoryRule);
std::vector<PlaceSnapshot> overpass_elements_to_places(const std::vector<OverpassElement>& elements);

// Places whose name holds a CJK unified ideograph (U+4E00..U+9FFF).
std::vector<PlaceSnapshot> cjk_named_places(const std::vector<PlaceSnapshot>& places);

// Province, city and district joined with " · ": each trimmed, blank ones
// skipped, and one skipped when it equals a part already taken, as is or
// with trailing 省/市/区/县 removed from both.
std::optional<std::string> join_region_parts(const std::optional<std::string>& province,
                                             const std::optional<std::string>& city,
                                             const std::optional<std::string>& district);

}  // namespace tide
