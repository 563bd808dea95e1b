#include "travel/endpoints.h"

#include <cstdio>
#include <cstdlib>

#include "net/url_check.h"

namespace tide {

GeoEndpoints default_geo_endpoints() {
  GeoEndpoints e;
  e.overpass = "https://overpass-api.de";
  e.overpassFallback = "https://overpass.kumi.systems";
  e.photon = "https://photon.komoot.io";
  e.nominatim = "https://nominatim.openstreetmap.org";
  e.openMeteo = "https://api.open-meteo.com";
  e.ipPrimary = "https://myip.ipip.net";
  e.ipSecondary = "https://ipwho.is";
  return e;
}

std::optional<std::string> checked_base(std::string_view value) {
  std::string base(value);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return std::nullopt;
  // A query or fragment in a base would swallow the appended path.
  if (base.find_first_of("?#") != std::string::npos) return std::nullopt;
  if (net::check_outside_url(base).verdict != net::UrlVerdict::allowed) return std::nullopt;
  return base;
}

GeoEndpoints geo_endpoints_from(const std::function<const char*(const char*)>& lookup) {
  GeoEndpoints e = default_geo_endpoints();
  const std::pair<const char*, std::optional<std::string> GeoEndpoints::*> vars[] = {
      {"TIDE_WELL_OVERPASS_URL", &GeoEndpoints::overpass},
      {"TIDE_WELL_OVERPASS_FALLBACK_URL", &GeoEndpoints::overpassFallback},
      {"TIDE_WELL_PHOTON_URL", &GeoEndpoints::photon},
      {"TIDE_WELL_NOMINATIM_URL", &GeoEndpoints::nominatim},
      {"TIDE_WELL_OPEN_METEO_URL", &GeoEndpoints::openMeteo},
      {"TIDE_WELL_IP_PRIMARY_URL", &GeoEndpoints::ipPrimary},
      {"TIDE_WELL_IP_SECONDARY_URL", &GeoEndpoints::ipSecondary},
  };
  for (const auto& [name, member] : vars) {
    const char* value = lookup(name);
    if (!value) continue;
    e.*member = checked_base(value);
    if (!(e.*member))
      std::fprintf(stderr, "[tide] %s refused: only https, or http to this machine; the service stays unreachable\n",
                   name);
  }
  return e;
}

GeoEndpoints geo_endpoints_from_env() {
  return geo_endpoints_from([](const char* name) { return std::getenv(name); });
}

}  // namespace tide
