// Where the place and weather services live. Read once at start from the
// environment (never from the page); each value is a base address without a
// trailing "/", the request's path is appended. A base that the address rule
// refuses leaves the service unreachable.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tide {

struct GeoEndpoints {
  std::optional<std::string> overpass;  // none: unreachable
  std::optional<std::string> overpassFallback;
  std::optional<std::string> photon;
  std::optional<std::string> nominatim;
  std::optional<std::string> openMeteo;
  std::optional<std::string> ipPrimary;  // the domestic IP location service
  std::optional<std::string> ipSecondary;
};

// The published instances (docs/outside-services.md).
GeoEndpoints default_geo_endpoints();

// Each TIDE_WELL_*_URL variable that is set replaces its default. A value
// that is not https (or http to this machine) is refused with one "[tide] "
// line on standard error; that service is then unreachable.
GeoEndpoints geo_endpoints_from(const std::function<const char*(const char*)>& lookup);
GeoEndpoints geo_endpoints_from_env();

// The base when the address rule allows it (trailing "/" removed), else none.
std::optional<std::string> checked_base(std::string_view value);

}  // namespace tide
