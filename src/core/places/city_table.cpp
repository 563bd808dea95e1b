#include "core/places/city_table.h"

#include <algorithm>

#include "core/places/builtin_data.h"
#include "core/travel/geo.h"

namespace tide {

std::vector<City> parse_city_table(std::string_view text) {
  auto rows = read_text<std::vector<City>>(text);
  if (!rows) return {};
  return std::move(*rows);
}

const std::vector<City>& city_table() {
  static const std::vector<City> table =
      parse_city_table(builtin_or_override(builtin_city_table_text(), "TIDE_WELL_CITY_TABLE"));
  return table;
}

std::optional<CityHit> nearest_city_in(const std::vector<City>& table, double lat, double lon) {
  const City* best = nullptr;
  uint32_t bestD = 0;
  for (const auto& c : table) {
    const uint32_t d = distance_m(lat, lon, c.lat, c.lon);
    if (d > kNearestCityLimitM) continue;
    if (!best || d < bestD) {
      best = &c;
      bestD = d;
    }
  }
  if (!best) return std::nullopt;
  return CityHit{best->name, best->lat, best->lon};
}

std::optional<CityHit> nearest_city(double lat, double lon) { return nearest_city_in(city_table(), lat, lon); }

std::vector<CityHit> cities_within_reach_in(const std::vector<City>& table, double lat, double lon, uint32_t limitM) {
  std::vector<std::pair<uint32_t, const City*>> kept;
  for (const auto& c : table) {
    const uint32_t d = distance_m(lat, lon, c.lat, c.lon);
    if (d <= limitM) kept.emplace_back(d, &c);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CityHit> out;
  out.reserve(kept.size());
  for (const auto& [d, c] : kept) out.push_back(CityHit{c->name, c->lat, c->lon});
  return out;
}

std::vector<CityHit> cities_within_reach(double lat, double lon, uint32_t limitM) {
  return cities_within_reach_in(city_table(), lat, lon, limitM);
}

}  // namespace tide
