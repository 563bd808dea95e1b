// Great-circle geometry in whole metres and whole degrees: every travel
// decision compares these rounded values, never the raw doubles.
#pragma once

#include <cstdint>
#include <string>

#include "store/travel_records.h"

namespace tide {

inline constexpr double kEarthRadiusM = 6371000.0;
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// Haversine distance on a sphere of radius 6,371,000 m, rounded to the
// nearest metre (halves away from zero); above 4,294,967,295 saturates and
// a result that is not a number gives 0.
uint32_t distance_m(double lat1, double lon1, double lat2, double lon2);

// Initial great-circle bearing from the first point to the second, rounded
// to whole degrees (halves away from zero), 0..359 (a bearing that rounds
// to 360 is 0; from a point to itself it is 0).
uint16_t bearing_degrees(double lat1, double lon1, double lat2, double lon2);

// The identity of a place: "{provider}:{providerId}".
std::string place_key(const PlaceSnapshot& place);

// Whether two places have the same key, compared byte for byte, without
// building the texts.
bool same_place_key(const PlaceSnapshot& a, const PlaceSnapshot& b);

}  // namespace tide
