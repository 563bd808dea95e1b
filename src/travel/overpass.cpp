// Overpass: a form body with the one field "data".
#include "travel/geo_services.h"

namespace tide {

namespace {

constexpr std::chrono::milliseconds kOverpassTimeout{25'000};

std::expected<std::vector<OverpassElement>, std::string> ask(const GeoClient& client,
                                                             const std::optional<std::string>& base,
                                                             const std::string& query,
                                                             std::chrono::milliseconds timeout) {
  GeoRequest r;
  r.base = base;
  r.pathAndQuery = "/api/interpreter";
  r.formBody = form_pairs({{"data", query}});
  r.timeout = timeout;
  r.cap = kOverpassBodyCap;
  auto body = client.fetch(r);
  if (!body) {
    switch (body.error()) {
      case GeoFailure::notConnected:
        return std::unexpected(std::string(kPlaceServiceNotConnected));
      case GeoFailure::badStatus:
        return std::unexpected(std::string(kPlaceServiceBadStatus));
      case GeoFailure::unreadable:
        return std::unexpected(std::string(kPlaceServiceUnreadable));
    }
  }
  auto reply = overpass_read_response(*body);
  if (!reply) return std::unexpected(std::string(kPlaceServiceUnreadable));
  return std::move(reply->elements);
}

}  // namespace

std::expected<std::vector<OverpassElement>, std::string> GeoServices::overpass_post(const std::string& query) const {
  std::string last;
  for (const auto* base : {&endpoints_.overpass, &endpoints_.overpassFallback}) {
    auto r = ask(client_, *base, query, kOverpassTimeout);
    if (r) return r;
    last = std::move(r.error());
  }
  return std::unexpected(last + "，可以稍后再试或直接搜索");
}

std::expected<std::vector<OverpassElement>, std::string> GeoServices::overpass_primary(
    const std::string& query, std::chrono::milliseconds timeout) const {
  return ask(client_, endpoints_.overpass, query, timeout);
}

}  // namespace tide
