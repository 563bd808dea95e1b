// The built-in table of Chinese cities and districts: parsed once on first
// use, read-only afterwards, empty when its text cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"

namespace tide {

struct City {
  std::string name;
  std::vector<std::string> aliases;
  double lat = 0;
  double lon = 0;
  uint8_t priority = 0;
  uint64_t population = 0;
  friend bool operator==(const City&, const City&) = default;
};

template <>
struct RecordInfo<City> {
  static constexpr std::string_view name = "City";
  static constexpr auto fields =
      field_list(required_field("name", &City::name), defaulted_field("aliases", &City::aliases),
                 required_field("lat", &City::lat), required_field("lon", &City::lon),
                 defaulted_field("priority", &City::priority), defaulted_field("population", &City::population));
};

// A city as the lookups answer it: its name (never an alias) and position.
struct CityHit {
  std::string name;
  double lat = 0;
  double lon = 0;
  friend bool operator==(const CityHit&, const CityHit&) = default;
};

template <>
struct RecordInfo<CityHit> {
  static constexpr std::string_view name = "CityHit";
  static constexpr auto fields = field_list(required_field("name", &CityHit::name),
                                            required_field("lat", &CityHit::lat), required_field("lon", &CityHit::lon));
};

inline constexpr uint32_t kNearestCityLimitM = 80'000;

// The rows of a table text (a JSON array of city objects); empty when any
// row is malformed, a key repeats or the text is not JSON.
std::vector<City> parse_city_table(std::string_view text);

// The process-wide table: the built-in text, or the file named by
// TIDE_WELL_CITY_TABLE (read once; a file that cannot be read leaves the
// built-in text in use, with one line on standard error).
const std::vector<City>& city_table();

// The nearest row within 80,000 m (the earlier row on equal distances).
std::optional<CityHit> nearest_city_in(const std::vector<City>& table, double lat, double lon);
std::optional<CityHit> nearest_city(double lat, double lon);

// Every row within the limit, nearest first, equal distances in table order.
std::vector<CityHit> cities_within_reach_in(const std::vector<City>& table, double lat, double lon, uint32_t limitM);
std::vector<CityHit> cities_within_reach(double lat, double lon, uint32_t limitM);

}  // namespace tide
