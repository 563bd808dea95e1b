// The place and weather services the travel commands use, one object per
// process (owned by the host): their endpoints, the shared client and the
// one-slot weather cache. Every call blocks on the network and takes no
// lock of the program: call it on an outside-service thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/places/osm.h"
#include "net/http_client.h"
#include "travel/endpoints.h"
#include "travel/geo_client.h"
#include "travel/replies.h"

namespace tide {

inline constexpr int64_t kWeatherCacheMs = 1'799'999;

class GeoServices {
 public:
  GeoServices(GeoEndpoints endpoints, net::Client& client, const std::atomic<bool>* stop = nullptr)
      : endpoints_(std::move(endpoints)), client_(client, stop) {}

  const GeoEndpoints& endpoints() const { return endpoints_; }

  // The primary endpoint, then the fallback; the first useful answer wins.
  // Failure: "{}，可以稍后再试或直接搜索" with the last endpoint's sentence.
  std::expected<std::vector<OverpassElement>, std::string> overpass_post(const std::string& query) const;
  // One request to the primary endpoint only (the random trip's search).
  // Failure: the place-service sentence of that request.
  std::expected<std::vector<OverpassElement>, std::string> overpass_primary(const std::string& query,
                                                                            std::chrono::milliseconds timeout) const;

  // GET /api/?q&limit=8[&lat&lon&location_bias_scale=0.5], 10 s.
  std::expected<std::vector<PhotonFeature>, std::string> photon_search(
      std::string_view query, std::optional<std::pair<double, double>> bias) const;
  // GET /search, 10 s.
  std::expected<std::vector<NominatimPlace>, std::string> nominatim_search(std::string_view query) const;

  // The region label and country of a point (GET /reverse, 5 s); none on
  // any failure.
  std::optional<ReverseResult> reverse_geocode(double lat, double lon) const;

  // The current weather (GET /v1/forecast, 4 s), through the one-slot cache
  // compared by the caller's clock.
  std::optional<Weather> fetch_current_weather(std::string_view city, double lat, double lon, int64_t now);

  // The name search for a home: Photon, Nominatim only when Photon fails.
  std::expected<std::vector<HomeFix>, std::string> search_home(std::string_view query, int64_t now) const;
  // The home by the network address: the domestic service, then the second
  // one twice, then the name to coordinates.
  std::expected<HomeFix, std::string> locate_home(int64_t now) const;

 private:
  GeoEndpoints endpoints_;
  GeoClient client_;
  std::mutex cacheMutex_;
  std::optional<std::pair<std::string, Weather>> cache_;
};

}  // namespace tide
