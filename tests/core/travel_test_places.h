#pragma once
// Places at known whole-metre distances from a home, for the travel tests.

#include <string>

#include "core/travel/geo.h"
#include "store/travel_records.h"

namespace tide::testing {

inline HomeFix home_at(double lat, double lon) {
  HomeFix h;
  h.label = "家";
  h.city = "上海";
  h.lat = lat;
  h.lon = lon;
  h.source = "manual";
  return h;
}

// A place due north of (lat, lon) by `metres` along the meridian.
inline PlaceSnapshot place_north(const HomeFix& home, double metres, std::string id, std::string category = "green",
                                 std::string provider = "osm") {
  PlaceSnapshot p;
  p.provider = std::move(provider);
  p.providerId = std::move(id);
  p.name = "地方" + p.providerId;
  p.category = std::move(category);
  p.lat = home.lat + metres / kEarthRadiusM * kRadToDeg;
  p.lon = home.lon;
  return p;
}

}  // namespace tide::testing
