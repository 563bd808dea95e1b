// Photon and the Nominatim name search.
#include "travel/geo_services.h"
#include "travel/queries.h"

namespace tide {

namespace {

std::string search_sentence(GeoFailure f) {
  switch (f) {
    case GeoFailure::notConnected:
      return std::string(kSearchNotConnected);
    case GeoFailure::badStatus:
      return std::string(kSearchBadStatus);
    case GeoFailure::unreadable:
      break;
  }
  return std::string(kSearchUnreadable);
}

}  // namespace

std::expected<std::vector<PhotonFeature>, std::string> GeoServices::photon_search(
    std::string_view query, std::optional<std::pair<double, double>> bias) const {
  QueryPairs q{{"q", std::string(query)}, {"limit", "8"}};
  if (bias) {
    q.emplace_back("lat", shortest_plain(bias->first));
    q.emplace_back("lon", shortest_plain(bias->second));
    q.emplace_back("location_bias_scale", "0.5");
  }
  GeoRequest r;
  r.base = endpoints_.photon;
  r.pathAndQuery = "/api/?" + form_pairs(q);
  r.timeout = std::chrono::milliseconds(10'000);
  auto body = client_.fetch(r);
  if (!body) return std::unexpected(search_sentence(body.error()));
  auto reply = read_photon_reply(*body);
  if (!reply) return std::unexpected(std::string(kSearchUnreadable));
  return std::move(reply->features);
}

std::expected<std::vector<NominatimPlace>, std::string> GeoServices::nominatim_search(std::string_view query) const {
  GeoRequest r;
  r.base = endpoints_.nominatim;
  r.pathAndQuery = "/search?" + form_pairs({{"format", "jsonv2"},
                                            {"q", std::string(query)},
                                            {"limit", "6"},
                                            {"accept-language", "zh-CN,zh"},
                                            {"addressdetails", "1"}});
  r.timeout = std::chrono::milliseconds(10'000);
  auto body = client_.fetch(r);
  if (!body) return std::unexpected(search_sentence(body.error()));
  auto reply = read_nominatim_search_reply(*body);
  if (!reply) return std::unexpected(std::string(kSearchUnreadable));
  return std::move(*reply);
}

}  // namespace tide
