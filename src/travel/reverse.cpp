// The region of a trip's destination (Nominatim's reverse lookup).
#include "travel/geo_services.h"
#include "travel/queries.h"

namespace tide {

std::optional<ReverseResult> GeoServices::reverse_geocode(double lat, double lon) const {
  if (!usable_coordinates(lat, lon)) return std::nullopt;
  GeoRequest r;
  r.base = endpoints_.nominatim;
  r.pathAndQuery = "/reverse?" + form_pairs({{"format", "jsonv2"},
                                             {"lat", fixed_decimals(lat, 5)},
                                             {"lon", fixed_decimals(lon, 5)},
                                             {"zoom", "14"},
                                             {"accept-language", "zh-CN,zh"},
                                             {"addressdetails", "1"}});
  r.timeout = std::chrono::milliseconds(5'000);
  auto body = client_.fetch(r);
  if (!body) return std::nullopt;
  auto reply = read_nominatim_reverse_reply(*body);
  if (!reply) return std::nullopt;
  return reverse_from_reply(*reply);
}

}  // namespace tide
