// City and region names: comparison keys, matching a name against the
// built-in city table, the municipality test and the home candidate JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/places/city_table.h"
#include "store/travel_records.h"

namespace tide {

// Trimmed, Unicode lower-cased, every White_Space character removed, then
// at most one of "特别行政区", "自治州", "地区", "盟", "市" cut from the end.
std::string normalise_region_name(std::string_view text);

// The row a name stands for: an exact key of the name or an alias scores 2,
// a key holding the query (of 2+ characters) scores 1; ties go to the higher
// priority, then population, then the earlier row.
std::optional<CityHit> match_city_name_in(const std::vector<City>& table, std::string_view text);
std::optional<CityHit> match_city_name(std::string_view text);

// 北京市, 天津市, 上海市 or 重庆市, byte for byte.
bool is_municipality(const std::optional<std::string>& region);

// {label, city, region, country, lat, lon, source, updatedAt}, absent texts
// and non-finite numbers as null.
std::string home_location_json(const HomeFix& home);

}  // namespace tide
