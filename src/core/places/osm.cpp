#include "core/places/osm.h"

#include <array>
#include <cmath>

#include "core/places/utf8.h"
#include "core/text.h"

namespace tide {

namespace {

bool one_of(std::string_view v, std::initializer_list<std::string_view> list) {
  for (auto s : list)
    if (v == s) return true;
  return false;
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters dropped after Latin letters, besides white space.
bool is_latin_joiner(char32_t c) {
  return c == U'、' || c == U'(' || c == U')' || c == U'-' || c == U'/' || c == U'—' || c == U'（' || c == U'）';
}

bool is_edge_mark(char32_t c) {
  return is_unicode_white_space(c) || c == U'(' || c == U')' || c == U'-' || c == U'/' || c == U'|' || c == U'·' ||
         c == U'—' || c == U'（' || c == U'）';
}

void append_utf8(std::string& out, std::string_view src, std::size_t from, std::size_t to) {
  out.append(src.substr(from, to - from));
}

std::string_view strip_edges(std::string_view s) {
  // Forward: drop leading marks.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    if (!is_edge_mark(next_scalar(s, j))) break;
    i = j;
  }
  s.remove_prefix(i);
  // Backward: find the end of the last character that is not a mark.
  std::size_t end = 0;
  for (std::size_t k = 0; k < s.size();) {
    const char32_t c = next_scalar(s, k);
    if (!is_edge_mark(c)) end = k;
  }
  return s.substr(0, end);
}

std::string_view strip_admin_suffix(std::string_view s) {
  for (;;) {
    bool cut = false;
    for (std::string_view suffix : {"省", "市", "区", "县"}) {
      if (s.ends_with(suffix)) {
        s.remove_suffix(suffix.size());
        cut = true;
      }
    }
    if (!cut) return s;
  }
}

}  // namespace

std::expected<OverpassResponse, std::string> overpass_read_response(std::string_view body) {
  auto r = read_text<OverpassResponse>(body);
  if (!r) return std::unexpected(r.error().message);
  return std::move(*r);
}

std::optional<std::string_view> tag_value(const OsmTags& tags, std::string_view key) {
  auto it = tags.find(std::string(key));
  if (it == tags.end()) return std::nullopt;
  const std::string_view v = trim_unicode(it->second);
  if (v.empty()) return std::nullopt;
  return v;
}

bool osm_is_excluded(const OsmTags& tags) {
  if (auto v = tag_value(tags, "access"); v && one_of(*v, {"no", "private"})) return true;
  if (tag_value(tags, "military")) return true;
  if (auto v = tag_value(tags, "landuse"); v && one_of(*v, {"quarry", "cemetery", "military"})) return true;
  if (auto v = tag_value(tags, "amenity");
      v && one_of(*v, {"bar", "school", "clinic", "casino", "prison", "police", "college", "hospital", "university",
                       "grave_yard", "kindergarten", "funeral_hall", "fire_station"}))
    return true;
  return false;
}

std::optional<std::string> osm_display_name(const OsmTags& tags) {
  std::optional<std::string_view> raw;
  for (std::string_view key : {"name:zh", "name", "name:en", "official_name", "short_name"}) {
    raw = tag_value(tags, key);
    if (raw) break;
  }
  if (!raw) return std::nullopt;
  const std::string_view value = *raw;
  if (!has_cjk_ideograph(value)) return std::string(value);

  std::string cleaned;
  bool afterLatin = false;
  for (std::size_t i = 0; i < value.size();) {
    const std::size_t from = i;
    const char32_t c = next_scalar(value, i);
    if (is_ascii_letter(c)) {
      afterLatin = true;
      continue;
    }
    if (afterLatin) {
      if (c >= '0' && c <= '9') continue;
      afterLatin = false;
      if (is_unicode_white_space(c) || is_latin_joiner(c)) continue;
    }
    append_utf8(cleaned, value, from, i);
  }
  // Collapse white-space runs to one space.
  std::string joined;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += piece;
    piece.clear();
  };
  for (std::size_t i = 0; i < cleaned.size();) {
    const std::size_t from = i;
    const char32_t c = next_scalar(cleaned, i);
    if (is_unicode_white_space(c))
      flush();
    else
      append_utf8(piece, cleaned, from, i);
  }
  flush();
  const std::string_view result = strip_edges(joined);
  if (has_cjk_ideograph(result) && count_scalars(result) >= 2) return std::string(result);
  return std::string(value);
}

std::optional<std::string_view> osm_category(const OsmTags& tags) {
  struct Rule {
    std::string_view tag;
    std::initializer_list<std::string_view> values;  // empty: any value
    std::string_view category;
  };
  static const Rule kRules[] = {
      {"natural", {"water", "bay", "beach", "spring", "wetland"}, "water"},
      {"waterway", {"river", "canal"}, "water"},
      {"leisure", {"nature_reserve", "garden", "park"}, "green"},
      {"tourism", {"viewpoint"}, "high"},
      {"natural", {"peak"}, "high"},
      {"man_made", {"observation_tower"}, "high"},
      {"tourism", {"gallery", "museum"}, "museum"},
      {"amenity", {"arts_centre"}, "museum"},
      {"historic", {}, "old"},
      {"tourism", {"attraction"}, "city"},
      {"leisure", {"square"}, "city"},
      {"place", {"city", "town", "suburb", "quarter", "village", "neighbourhood"}, "city"},
  };
  for (const auto& rule : kRules) {
    const auto v = tag_value(tags, rule.tag);
    if (!v) continue;
    if (rule.values.size() == 0 || one_of(*v, rule.values)) return rule.category;
  }
  return std::nullopt;
}

std::optional<PlaceSnapshot> osm_element_to_place(const OverpassElement& e) {
  return osm_element_to_place(e, &osm_category);
}

std::optional<PlaceSnapshot> osm_element_to_place(const OverpassElement& e, OsmCategoryRule categoryRule) {
  if (osm_is_excluded(e.tags)) return std::nullopt;
  auto name = osm_display_name(e.tags);
  if (!name) return std::nullopt;
  const auto category = categoryRule(e.tags);
  if (!category) return std::nullopt;
  double lat = 0, lon = 0;
  if (e.center) {
    lat = e.center->lat;
    lon = e.center->lon;
  } else if (e.lat && e.lon) {
    lat = *e.lat;
    lon = *e.lon;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) return std::nullopt;

  auto raw = [&](std::string_view key) -> std::optional<std::string> {
    auto it = e.tags.find(std::string(key));
    if (it == e.tags.end()) return std::nullopt;
    return it->second;
  };
  auto first = [&](std::initializer_list<std::string_view> keys) -> std::optional<std::string> {
    for (auto k : keys)
      if (auto v = raw(k)) return v;
    return std::nullopt;
  };
  PlaceSnapshot p;
  p.provider = "osm";
  p.providerId = e.type + "/" + std::to_string(e.id);
  p.name = std::move(*name);
  p.category = std::string(*category);
  p.lat = lat;
  p.lon = lon;
  p.admin = join_region_parts(first({"addr:province", "addr:state"}), raw("addr:city"),
                              first({"addr:district", "addr:county", "addr:suburb"}));
  p.country = raw("addr:country");
  return p;
}

std::vector<PlaceSnapshot> overpass_elements_to_places(const std::vector<OverpassElement>& elements) {
  std::vector<PlaceSnapshot> out;
  for (const auto& e : elements)
    if (auto p = osm_element_to_place(e)) out.push_back(std::move(*p));
  return out;
}

std::vector<PlaceSnapshot> cjk_named_places(const std::vector<PlaceSnapshot>& places) {
  std::vector<PlaceSnapshot> out;
  for (const auto& p : places)
    if (has_cjk_ideograph(p.name)) out.push_back(p);
  return out;
}

std::optional<std::string> join_region_parts(const std::optional<std::string>& province,
                                             const std::optional<std::string>& city,
                                             const std::optional<std::string>& district) {
  std::vector<std::string_view> taken;
  for (const auto* part : {&province, &city, &district}) {
    if (!*part) continue;
    const std::string_view v = trim_unicode(**part);
    if (v.empty()) continue;
    bool repeat = false;
    for (auto t : taken)
      if (t == v || strip_admin_suffix(t) == strip_admin_suffix(v)) repeat = true;
    if (!repeat) taken.push_back(v);
  }
  if (taken.empty()) return std::nullopt;
  std::string out;
  for (auto t : taken) {
    if (!out.empty()) out += " · ";
    out += t;
  }
  return out;
}

}  // namespace tide
