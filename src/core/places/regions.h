// The region (province, autonomous region, municipality or SAR) of each
// built-in city, read from the text compiled beside the city table, and the
// match of a Latin city name inside the region a network service reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/places/city_table.h"

namespace tide {

struct Region {
  std::string code;               // GB/T 2260, e.g. "110000"
  std::vector<std::string> keys;  // its names as comparison keys
};

struct CityRegion {
  std::string name;
  double lat = 0;
  double lon = 0;
  std::string code;
};

struct CityRegions {
  std::vector<Region> regions;
  std::vector<CityRegion> rows;
};

// Region lines "code<TAB>name|name…", a line "-", then city lines
// "name<TAB>lat<TAB>lon<TAB>code"; empty when a line is malformed.
CityRegions parse_city_regions(std::string_view text);
const CityRegions& city_regions();

// The key a region name is compared by: lower case, letters and CJK only,
// without a trailing 省/自治区/市/特别行政区 or Province/Shi/Sheng/….
std::string region_key(std::string_view text);

// The region a reported name stands for: a name of it, or a longer form of
// the name of exactly one region.
std::optional<std::string> region_code_of(const CityRegions& regions, std::string_view reported);

// The region of a table row (matched by name and position).
std::optional<std::string> city_region_code(const CityRegions& regions, const City& city);

// Only ASCII or other Latin letters (no CJK): a name as the second network
// service writes it.
bool is_latin_name(std::string_view name);

struct RegionalMatch {
  enum class Kind { found, unknownName, ambiguousOrOutside } kind = Kind::unknownName;
  std::optional<CityHit> hit;
};

// The rows whose name or alias equals the name's key (the places tables' key:
// lower case, no white space, one suffix cut) are looked for inside the reported
// region: the one of highest priority there is the answer when no other
// row of that priority shares it; several → ambiguous; matches only outside
// the region (or a region that cannot be told) → outside; no row with that
// name at all → unknown name.
RegionalMatch match_city_in_region(const std::vector<City>& table, const CityRegions& regions, std::string_view name,
                                   const std::optional<std::string>& region);

}  // namespace tide
