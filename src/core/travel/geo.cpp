#include "core/travel/geo.h"

#include <cmath>

namespace tide {

uint32_t distance_m(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegToRad;
  const double p2 = lat2 * kDegToRad;
  const double dp = (lat2 - lat1) * kDegToRad;
  const double dl = (lon2 - lon1) * kDegToRad;
  const double s1 = std::sin(dp * 0.5);
  const double s2 = std::sin(dl * 0.5);
  const double a = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
  const double d = std::round(2.0 * std::asin(std::sqrt(a)) * kEarthRadiusM);
  if (std::isnan(d) || d <= 0) return 0;
  if (d >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(d);
}

uint16_t bearing_degrees(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegToRad;
  const double p2 = lat2 * kDegToRad;
  const double dl = (lon2 - lon1) * kDegToRad;
  const double theta =
      std::atan2(std::sin(dl) * std::cos(p2), std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
  const double deg = std::fmod(theta * kRadToDeg + 360.0, 360.0);
  const double r = std::round(deg);
  if (!std::isfinite(r) || r < 0) return 0;
  return static_cast<uint16_t>(static_cast<uint32_t>(r) % 360u);
}

std::string place_key(const PlaceSnapshot& place) {
  std::string key;
  key.reserve(place.provider.size() + 1 + place.providerId.size());
  key += place.provider;
  key += ':';
  key += place.providerId;
  return key;
}

bool same_place_key(const PlaceSnapshot& a, const PlaceSnapshot& b) {
  // "a:b:c" can split two ways; compare the joined texts, not the parts.
  const std::size_t n = a.provider.size() + 1 + a.providerId.size();
  if (n != b.provider.size() + 1 + b.providerId.size()) return false;
  if (a.provider.size() == b.provider.size()) return a.provider == b.provider && a.providerId == b.providerId;
  return place_key(a) == place_key(b);
}

}  // namespace tide
