// The built-in table of 40 world landmarks, the destinations of the widest
// travel scope: parsed once on first use, empty when its text is bad.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/record.h"
#include "store/travel_records.h"

namespace tide {

struct Landmark {
  std::string id;
  std::string name;
  std::string category;
  double lat = 0;
  double lon = 0;
  std::string city;
  std::string country;
  friend bool operator==(const Landmark&, const Landmark&) = default;
};

template <>
struct RecordInfo<Landmark> {
  static constexpr std::string_view name = "Landmark";
  static constexpr auto fields =
      field_list(required_field("id", &Landmark::id), required_field("name", &Landmark::name),
                 required_field("category", &Landmark::category), required_field("lat", &Landmark::lat),
                 required_field("lon", &Landmark::lon), required_field("city", &Landmark::city),
                 required_field("country", &Landmark::country));
};

// The rows of a landmark text; empty when any row lacks a key, repeats one
// or holds a value of the wrong kind.
std::vector<Landmark> parse_landmark_table(std::string_view text);

// The built-in table, in text order.
const std::vector<Landmark>& landmark_table();

// provider "world", providerId "world/{id}", admin = city, country = country.
PlaceSnapshot landmark_place(const Landmark& landmark);

// Every landmark of the built-in table as a place.
std::vector<PlaceSnapshot> world_landmark_ids();

}  // namespace tide
